// TV: the series.
import "../components"

LibraryGrid {
    title: "TV"
    mediaType: "TV Shows"
    next: "MediaTvSeason"
    nextKey: "series"
    glyph: "▣"
    one: "series"
    many: "series"
    emptyText: "No TV series yet. Add a folder with episodes in Settings › Media folders."
}
