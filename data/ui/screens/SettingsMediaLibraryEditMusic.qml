// Editing a track's details.
import "../components"

MetadataEditor {}
