// Movies: the poster grid.
import "../components"

LibraryGrid {
    title: "Movies"
    mediaType: "Movies"
    next: "MediaMoviesSynopsis"
    nextKey: "item"
    glyph: "▶"
    one: "movie"
    many: "movies"
    emptyText: "No movies yet. Add a folder with films in Settings › Media folders."
}
