// Editing an episode's details.
import "../components"

MetadataEditor {}
