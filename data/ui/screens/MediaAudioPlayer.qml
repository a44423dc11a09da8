// The audio player screen.
import "../components"

PlayerScreen {}
