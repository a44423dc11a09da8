// Editing a film's details.
import "../components"

MetadataEditor {}
