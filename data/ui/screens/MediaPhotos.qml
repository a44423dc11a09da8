// Photos: the albums.
import "../components"

LibraryGrid {
    title: "Photos"
    mediaType: "Photos"
    next: "MediaPhotosAlbum"
    nextKey: "album"
    glyph: "▦"
    tileWidth: 240
    tileHeight: 180
    // The import takes no picture files: an empty Photos says so plainly.
    emptyText: "ZORVA does not import pictures: your library holds music, films and TV shows."
}
