// The video player screen.
import "../components"

PlayerScreen {}
