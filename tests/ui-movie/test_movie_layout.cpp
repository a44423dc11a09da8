// The shipped movie's layout on every screen, with a library of the longest
// realistic titles (60 characters, accents, CJK, right-to-left, TV episodes
// named as scene releases), at 1280x720 and 1920x1080: no two visible texts
// overlap, no text is cut without an ellipsis, an elided text can be read
// whole (the focused entry shows all of its text), nothing lies outside the
// stage and the focused entry is on it. The screens are reached by the
// titles of their entries, as a person would; frames of each are kept in
// build/<tree>/frames/layout-*.png.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/MovieDriver.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {
namespace {

// Measures the movie's item tree instead of comparing pictures. LongLibrary answers the movie's
// requests, Walk follows a LayoutCase's path to its screen, and LayoutProblems then goes through
// the items in drawing order and returns one sentence for each fault found. The test passes when
// that list is empty. Measuring is only meaningful once the screen's list has arrived and settled,
// so the waits come before it. Paths name entries by their titles, which ties the case table to
// the library's strings.
UiValue S(const std::string& text) { return UiValue::String(text); }
UiValue N(double number) { return UiValue::Number(number); }

// ---- the library -----------------------------------------------------------------
const std::vector<std::string> kAlbums = {
    "Dreaming after the Parade: Live at the Old Harbour Hall, 1998",
    "Lantern",
    "Les Mémoires d'été à Saint-Émilion (Édition remasterisée, 2CD)",
    "夜明けの港で聴いた歌と遠い街の灯りをめぐる十二の物語、そして帰り道の記憶のすべて",
    "أغاني الليل الطويل على شاطئ البحر في مدينة الإسكندرية القديمة",
    "Ünterwegs: Die großen Erfolge der Jahre 1971 bis 1989, Teil II",
    "Blue",
    "שירים מהחוף הרחוק: הקלטות נדירות מאולפן הזיכרונות הישן בחיפה",
};
// Paired with kAlbums by index: album i is by artist i, so this list must be at least as long.
// Repeated names give artists with several albums; the first one has three, which its artist page
// shows together.
const std::vector<std::string> kArtists = {
    "Aurora Lane & The Midnight Harbour Orchestra featuring Ólafur",
    "Kettle Drum",
    "Aurora Lane & The Midnight Harbour Orchestra featuring Ólafur",
    "坂本 龍之介とオーケストラ",
    "فرقة الموج الأزرق",
    "Kettle Drum",
    "Aurora Lane & The Midnight Harbour Orchestra featuring Ólafur",
    "להקת החוף",
};
// Some of these titles are repeated word for word in the paths of kCases. A changed title has to
// be changed there too, or the walk stops at an entry it cannot find.
const std::vector<std::string> kFilms = {
    "A Winter in Vienna: The Extraordinary Journey of Élise Moreau",
    "Harbour Lights",
    "Le Fabuleux Destin d'une Équipe de Football Presque Légendaire",
    "千と千尋の神隠しのような長い題名を持つ架空の映画作品についての記録",
    "الرجل الذي باع ظله في سوق المدينة القديمة تحت ضوء القمر الفضي",
    "The Quiet Hills of Northumberland and the Secrets They Kept Hidden",
    "Up",
    "Ötzi: Der Mann aus dem Eis und die letzten Tage seines langen Weges",
};
// The first series is the parent of every episode below. The whole list answers both the TV screen
// and an online search, under different ids: from 700 and from 7700.
const std::vector<std::string> kSeries = {
    "Harbour Lights",
    "The Remarkable Adventures of Captain Ignatius Featherstonehaugh",
    "深夜食堂と東京の片隅で暮らす人々の物語",
};
const std::string kEpisodeFile = "Harbour.Lights.S02E01.720p.HDTV.x264-GROUP";

// Gives an empty string when the object is no object, or the member is absent or not a string.
// LongLibrary relies on this: an empty parentId means the top level of a type.
std::string Member(const UiValue& object, const std::string& name) {
    UiValue value;
    if (!object.IsObject() || !object.GetMember(name, &value) || !value.IsString()) return "";
    return value.GetString();
}

// The same eight tracks whichever album is opened, so a path can choose "1.  The Long Walk
// Home..." under "Lantern" as well as under the first album, though each track names the first
// album as its parent.
std::vector<StandInItem> Tracks() {
    std::vector<StandInItem> tracks;
    const std::vector<std::string> titles = {
        "The Long Walk Home from the Lighthouse at the End of the Pier",
        "Été indien (version acoustique enregistrée à Montréal en 1987)",
        "遠い街の灯りと、港で待ち続けた人の歌（ライブ・バージョン）",
        "رقصة الموج على رمال الشاطئ الذهبية",
        "Short",
        "Ünd dann kam der Regen über die Felder von Brandenburg (Remix)",
        "Lantern",
        "Nocturne for the Sleepless Ferry Crossing to the Northern Isles",
    };
    for (size_t i = 0; i < titles.size(); ++i) {
        // Counts from 1: the first track gets id 1101, number 1 and a duration of 187, the eighth
        // gets 1108, 8 and 236.
        const int n = static_cast<int>(i) + 1;
        tracks.push_back({"Music", 1100 + n, titles[i],
                          {{"trackNumber", N(n)}, {"artist", S(kArtists[0])}, {"parentTitle", S(kAlbums[0])}},
                          {{"duration", N(180 + 7 * n)}}});
    }
    return tracks;
}

std::vector<StandInItem> Episodes() {
    std::vector<StandInItem> episodes;
    const std::vector<std::string> files = {
        kEpisodeFile,
        "Harbour.Lights.S02E02.The.Night.the.Ferry.Did.Not.Come.1080p.WEB-DL.DD5.1.H.264-NTb",
        "harbour_lights_2x03_hdtv_xvid-lol",
        "Harbour.Lights.S01E01.720p.HDTV.x264-GROUP",
    };
    // Read by the same index as files, so a new file needs an entry in both arrays. The first
    // three belong to season 2 and the last to season 1, which gives the seasons screen two
    // seasons to show.
    const int seasons[] = {2, 2, 2, 1}, numbers[] = {1, 2, 3, 1};
    for (size_t i = 0; i < files.size(); ++i) {
        episodes.push_back({"TV Shows", 801 + static_cast<int>(i), files[i],
                            {{"recordType", S("")},
                             {"numSeason", N(seasons[i])},
                             {"numEpisode", N(numbers[i])},
                             {"parentTitle", S(kSeries[0])},
                             {"filePath", S("/srv/media/tv/" + files[i] + ".mkv")}},
                            {{"synopsis", S("A storm keeps the ferry in port; the town waits for news that does not "
                                            "come, and the lighthouse keeper remembers the winter of 1962.")}}});
    }
    return episodes;
}

// Stands in for the media library. The type picks the branch, then a search, an online search or
// the parentId picks the level; the search text and the parent's value are not compared with
// anything. Films come back whole for any request of their type, and an unknown type gives an
// empty list.
std::vector<StandInItem> LongLibrary(const UiValue& request) {
    UiValue filter, search;
    request.GetMember("filter", &filter);
    const std::string type = Member(request, "mediaType"), parent = Member(request, "parentId");
    // A search needs a filter object holding a string under "search". A filter with other members
    // only is treated as plain browsing.
    const bool searching = filter.IsObject() && filter.GetMember("search", &search) && search.IsString();
    std::vector<StandInItem> items;
    if (type == "Music") {
        if (searching) return Tracks();
        if (parent.empty()) {
            for (size_t i = 0; i < kAlbums.size(); ++i)
                items.push_back({"Music", 101 + static_cast<int>(i), kAlbums[i],
                                 {{"recordType", S("Album")}, {"artist", S(kArtists[i])}},
                                 {}});
            return items;
        }
        return Tracks();
    }
    if (type == "Movies") {
        for (size_t i = 0; i < kFilms.size(); ++i)
            items.push_back({"Movies", 5001 + static_cast<int>(i), kFilms[i],
                             {{"rating", N(3)}, {"filePath", S("/srv/media/films/" + kFilms[i] + ".mkv")}},
                             {{"synopsis", S("Élise crosses the Alps in the winter of 1911 to find the brother she "
                                             "lost; a story of trains, letters and a city that never sleeps.")},
                              {"yearReleased", N(1999)},
                              {"classification", S("PG-13")}}});
        return items;
    }
    UiValue online;
    // The flag is read only when there is a search, so it narrows that case and cannot turn
    // browsing into an online search.
    const bool onlineSearch = searching && filter.GetMember("doOnlineSearch", &online) && online.GetBool();
    if (type == "TV Shows") {
        // Must be asked before the plain search, because an online search also counts as searching
        // and would otherwise be answered with episodes instead of series.
        if (onlineSearch) {
            for (size_t i = 0; i < kSeries.size(); ++i)
                items.push_back({"TV Shows", 7700 + static_cast<int>(i), kSeries[i], {{"recordType", S("Season")}}, {}});
            return items;
        }
        if (searching) return Episodes();
        if (parent.empty()) {
            for (size_t i = 0; i < kSeries.size(); ++i)
                items.push_back({"TV Shows", 700 + static_cast<int>(i), kSeries[i], {{"recordType", S("Season")}}, {}});
            return items;
        }
        return Episodes();
    }
    if (type == "Photos") {
        if (parent.empty()) {
            items.push_back({"Photos", 900, "Holiday at the Côte d'Azur with the whole family, summer 2019",
                             {{"recordType", S("Album")}}, {}});
            items.push_back({"Photos", 901, "冬の北海道", {{"recordType", S("Album")}}, {}});
            return items;
        }
        // Names run from IMG_2019_08_10 to IMG_2019_08_15, with ids 950 to 955. They hold no
        // spaces, so a caption has nowhere to break between words.
        for (int i = 0; i < 6; ++i)
            items.push_back({"Photos", 950 + i, "IMG_2019_08_1" + std::to_string(i) + "_sunset_over_the_bay_of_Villefranche.jpg",
                             {{"recordType", S("Image")}}, {}});
        return items;
    }
    return items;
}

// ---- what the stage shows -----------------------------------------------------------
struct Shown {
    QQuickItem* item;
    int order;  // the place in the drawing order
};

// Items in the order the scene graph draws them: a parent before its
// children, children by z, those below zero before the parent.
void DrawingOrder(QQuickItem* item, std::vector<QQuickItem*>& out) {
    QList<QQuickItem*> children = item->childItems();
    // Stable, because siblings of equal z are drawn in the order they were added; a plain sort
    // could swap them and turn "earlier" and "later" round in the overlap test. The list is a
    // copy, so the item tree keeps its own order.
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* child : children)
        if (child->z() < 0) DrawingOrder(child, out);
    // The item itself goes between the two groups. With children at z -1, 0 and 2 the result is
    // the child at -1, the item, the child at 0, then the child at 2, each child bringing its own
    // subtree along.
    out.push_back(item);
    for (QQuickItem* child : children)
        if (child->z() >= 0) DrawingOrder(child, out);
}

// Strict: an item is not its own ancestor, so callers that mean "this item or one inside it"
// compare the two as well. A null item gives false.
bool IsAncestor(QQuickItem* up, QQuickItem* item) {
    for (QQuickItem* at = item ? item->parentItem() : nullptr; at; at = at->parentItem())
        if (at == up) return true;
    return false;
}

// The box a text's glyphs take (its content, placed by its alignment).
QRectF PaintedRect(QQuickItem* text, QQuickItem* root) {
    const double width = text->property("contentWidth").toDouble();
    const double height = text->property("contentHeight").toDouble();
    // The effective alignment is the one used for drawing, which differs from the declared one
    // when a layout is mirrored.
    const int horizontal = text->property("effectiveHorizontalAlignment").toInt();
    const int vertical = text->property("verticalAlignment").toInt();
    double x = 0, y = 0;
    // In a box 200 wide, content of 120 starts at 80 when aligned right and at 40 when centred;
    // other alignments leave it at 0. Content wider than its box gives a negative start, so the
    // rectangle reaches out on the side where the glyphs do.
    if (horizontal == Qt::AlignRight) x = text->width() - width;
    else if (horizontal == Qt::AlignHCenter) x = (text->width() - width) / 2;
    if (vertical == Qt::AlignBottom) y = text->height() - height;
    else if (vertical == Qt::AlignVCenter) y = (text->height() - height) / 2;
    return text->mapRectToItem(root, QRectF(x, y, width, height));
}

std::string Describe(QQuickItem* item) {
    std::ostringstream out;
    if (IsText(item)) out << "\"" << TextOf(item).substr(0, 70) << "\"";
    else out << item->metaObject()->className();
    return out.str();
}

// Only a rectangle of full alpha, with nothing above it in the tree making it see-through, counts
// as hiding what lies beneath. Images and other items do not, so text over text on an image is
// still reported.
bool Opaque(QQuickItem* item) {
    if (!item->inherits("QQuickRectangle")) return false;
    const QColor color = item->property("color").value<QColor>();
    return color.alpha() == 255 && EffectiveOpacity(item) > 0.99;
}

// Rows and tiles of a list or grid that lies on the stage: a row that runs
// past the edge is scrolled there and comes on the stage with the focus
// (the focused entry itself is checked on its own).
bool ScrolledContent(QQuickItem* item, QQuickItem* root) {
    for (QQuickItem* up = item; up; up = up->parentItem()) {
        // The nearest view decides. The excuse holds only if that view itself lies on the stage,
        // give or take a pixel; rows of a view that runs off the stage are still reported.
        QQuickItem* view = ViewOfDelegate(up);
        if (view) return QRectF(0, 0, root->width(), root->height()).adjusted(-1, -1, 1, 1).contains(StageRect(view, root));
    }
    return false;
}

// Everything wrong with the stage as drawn now.
std::vector<std::string> LayoutProblems(MovieDriver& movie) {
    QQuickItem* root = movie.Root();
    const QRectF stage(0, 0, root->width(), root->height());
    const QRectF allowed = stage.adjusted(-1, -1, 1, 1);
    std::vector<std::string> problems;
    std::vector<QQuickItem*> order;
    DrawingOrder(root, order);
    // Each item's position in the drawing order, used below to tell whether a plate was painted
    // after the text it should hide.
    std::map<QQuickItem*, int> place;
    for (size_t i = 0; i < order.size(); ++i) place[order[i]] = static_cast<int>(i);

    QQuickItem* focused = movie.FocusedEntry();
    std::vector<QQuickItem*> texts;
    std::vector<std::string> whole;  // the texts shown uncut
    for (QQuickItem* item : order) {
        if (!Showing(item, root)) continue;
        const QRectF box = ClippedRect(item, StageRect(item, root), root);
        // Items without contents of their own, such as plain containers, paint nothing and may
        // reach past the edge. What they hold is visited separately.
        if ((item->flags() & QQuickItem::ItemHasContents) && !allowed.contains(box) && !ScrolledContent(item, root))
            problems.push_back(Describe(item) + " lies outside the stage");
        if (!IsText(item) || QString::fromStdString(TextOf(item)).trimmed().isEmpty()) continue;
        texts.push_back(item);
        // Only uncut texts go in, so one shortened text can never vouch for another.
        if (!item->property("truncated").toBool()) whole.push_back(TextOf(item));
    }
    // Read whole elsewhere on the stage (alone or within a longer text).
    auto readWhole = [&](const std::string& text) {
        // A part is enough: "Lantern" counts as readable when "2.  Lantern" stands uncut somewhere
        // on the stage.
        for (const std::string& other : whole)
            if (other.find(text) != std::string::npos) return true;
        return false;
    };
    // A second pass, because readWhole needs the uncut texts of the entire stage, including those
    // drawn after the one being judged.
    for (QQuickItem* text : texts) {
        const bool truncated = text->property("truncated").toBool();
        const int elide = text->property("elide").toInt();
        const bool elided = elide != Qt::ElideNone;
        const QRectF painted = PaintedRect(text, root);
        const QRectF box = StageRect(text, root);
        if (truncated && !elided) problems.push_back(Describe(text) + " is cut without an ellipsis");
        // Both rectangles are in the root's coordinates, so a scaled item is measured alike on
        // both sides. Content 201 wide passes in a box of 200, while 202 is reported.
        if (painted.width() > box.width() + 1.5 || painted.height() > box.height() + 1.5)
            problems.push_back(Describe(text) + " runs beyond its box");
        const bool inFocus = focused && (text == focused || IsAncestor(focused, text));
        // A field shows the end of what is typed in it, its start elided.
        if (truncated && inFocus && elide != Qt::ElideLeft) problems.push_back(Describe(text) + " is cut in the focused entry");
        // A shortened text inside an entry is let through here, since focusing that entry must
        // show it whole and the check above enforces this. A text outside any entry cannot be
        // focused, so its words must stand uncut elsewhere.
        if (truncated && !inFocus && !movie.EntryOf(text).item && !readWhole(TextOf(text)))
            problems.push_back(Describe(text) + " is cut with no way to read it whole");
    }
    // Two texts over each other, unless the later one sits on an opaque
    // plate drawn over the earlier one.
    for (size_t i = 0; i < texts.size(); ++i) {
        // Starting at i + 1 takes each pair once, and since texts is in drawing order the first of
        // the pair is the one painted earlier.
        for (size_t j = i + 1; j < texts.size(); ++j) {
            QQuickItem* early = texts[i];
            QQuickItem* late = texts[j];
            // Compares the painted glyphs, not the items' boxes: two wide boxes may cross while
            // their short texts stay well apart.
            const QRectF a = ClippedRect(early, PaintedRect(early, root), root);
            const QRectF b = ClippedRect(late, PaintedRect(late, root), root);
            const QRectF both = a.intersected(b);
            // Touching edges pass. A shared strip 40 by 2 is ignored and one 40 by 3 counts; texts
            // that do not meet have an empty intersection and leave here as well.
            if (both.width() <= 2 || both.height() <= 2) continue;
            bool covered = false;
            // Climbs from the later text to the root, looking for a plate that belongs to it. The
            // plate must be opaque, drawn after the earlier text, not contain that text, and cover
            // the whole shared area. A panel holding both texts hides neither from the other, and
            // a rectangle that is only a sibling of the later text is not considered.
            for (QQuickItem* up = late->parentItem(); up && !covered; up = up->parentItem())
                covered = Opaque(up) && place[up] > place[early] && !IsAncestor(up, early) &&
                          ClippedRect(up, StageRect(up, root), root).contains(both);
            if (!covered) problems.push_back(Describe(early) + " and " + Describe(late) + " overlap");
        }
    }
    if (!focused) {
        problems.push_back("nothing has the focus");
    } else {
        const QRectF box = StageRect(focused, root);
        // Allows 4 pixels over each edge. An entry within that is then checked for clipping:
        // losing more than a pixel of its height to a clipping parent makes it partly hidden. Only
        // height is compared, and at most one of the two problems is reported.
        if (!stage.adjusted(-4, -4, 4, 4).contains(box))
            problems.push_back("the focused " + Describe(focused) + " is not on the stage");
        else if (ClippedRect(focused, box, root).height() < box.height() - 1)
            problems.push_back("the focused " + Describe(focused) + " is partly hidden");
    }
    return problems;
}

// ---- the screens ---------------------------------------------------------------------
enum class Start { MainMenu, SignedOut, Profiles, Intro };

struct LayoutCase {
    // Names both the test and its frame file, so it has to be unique and hold only characters
    // GoogleTest accepts in a name.
    const char* name;
    Start start;
    // "[Title]" chosen, "{Title}" focused only, ":text" typed, keys (U D L R E B).
    const char* path;
    // The screen number expected when the path is done. It catches a walk that ended elsewhere
    // before the wrong screen gets measured.
    int screen;
    // A failure owned elsewhere; the case still runs and reports it.
    const char* knownFailure = nullptr;
};

// Several rows share a screen number but differ in what is focused or listed, such as the album
// list, the artists and the genres, all at 60000. Titles inside brackets must match the shown
// entry exactly, including the number and two spaces before a track.
const LayoutCase kCases[] = {
    {"MainMenu", Start::MainMenu, "", 20000},
    {"FirstBoot", Start::SignedOut, "", 10001},
    {"SignIn", Start::SignedOut, "[Sign in]", 10002},
    {"Welcome", Start::SignedOut, "[Sign in] :dora D :Corr3ct-Horse D E", 10003},
    {"MusicAlbums", Start::MainMenu, "[Music] D {Dreaming after the Parade: Live at the Old Harbour Hall, 1998}", 60000},
    {"MusicAlbumsCjk", Start::MainMenu, "[Music] D {夜明けの港で聴いた歌と遠い街の灯りをめぐる十二の物語、そして帰り道の記憶のすべて}", 60000},
    {"MusicArtists", Start::MainMenu, "[Music] [Artists]", 60000},
    {"ArtistPage", Start::MainMenu, "[Music] [Artists] [Aurora Lane & The Midnight Harbour Orchestra featuring Ólafur]", 60000},
    {"MusicGenres", Start::MainMenu, "[Music] [Genres]", 60000},
    {"MusicAllTracks", Start::MainMenu, "[Music] [All tracks]", 60000},
    {"Album", Start::MainMenu, "[Music] D [Dreaming after the Parade: Live at the Old Harbour Hall, 1998]", 60001},
    {"AlbumShuffle", Start::MainMenu, "[Music] D [Dreaming after the Parade: Live at the Old Harbour Hall, 1998] {Shuffle}", 60001},
    {"Movies", Start::MainMenu, "[Movies] {A Winter in Vienna: The Extraordinary Journey of Élise Moreau}", 40000},
    {"MoviesRtl", Start::MainMenu, "[Movies] {الرجل الذي باع ظله في سوق المدينة القديمة تحت ضوء القمر الفضي}", 40000},
    {"Synopsis", Start::MainMenu, "[Movies] [A Winter in Vienna: The Extraordinary Journey of Élise Moreau]", 40001},
    {"Tv", Start::MainMenu, "[TV] {The Remarkable Adventures of Captain Ignatius Featherstonehaugh}", 30000},
    {"TvSeasons", Start::MainMenu, "[TV] [Harbour Lights]", 30001},
    {"TvEpisodes", Start::MainMenu, "[TV] [Harbour Lights] [Season 02]", 30002},
    {"EpisodeSynopsis", Start::MainMenu, "[TV] [Harbour Lights] [Season 02] [Season 2 · Episode 1]", 40001},
    {"Photos", Start::MainMenu, "[Photos]", 50000},
    {"Search", Start::MainMenu, "[Search] :harbour [Search]", 110000},
    {"Settings", Start::MainMenu, "[Settings]", 90000},
    {"SettingsAccount", Start::MainMenu, "[Settings] [Account and profiles]", 90001},
    {"SettingsAccountSignedOut", Start::SignedOut, "[Continue without signing in] [Settings] [Account and profiles] "
                                                   "{Create an account (opens the browser)}", 90001},
    {"SettingsLibrary", Start::MainMenu, "[Settings] [Library and metadata]", 90002},
    {"SettingsSystem", Start::MainMenu, "[Settings] [System]", 90003},
    {"Intro", Start::Intro, "", 0},
    {"Profiles", Start::Profiles, "", 10006},
    {"ProfileCreate", Start::Profiles, "[New profile]", 10004},
    {"LeaveQuestion", Start::MainMenu, "B", 20000},
    {"Keyboard", Start::MainMenu, "[Search] E", 110000},
    {"PhotoAlbum", Start::MainMenu, "[Photos] [Holiday at the Côte d'Azur with the whole family, summer 2019]", 50001},
    {"Playlists", Start::MainMenu, "[Playlists]", 60004},
    {"PlaylistView", Start::MainMenu, "[Playlists] [Sunday 3]", 60043},
    {"PlaylistUpdate", Start::MainMenu, "[Music] D [Dreaming after the Parade: Live at the Old Harbour Hall, 1998] "
                                        "[Add to a playlist]", 60042},
    {"PlaylistSave", Start::MainMenu, "[Music] D [Lantern] [1.  The Long Walk Home from the Lighthouse at the End of the Pier] "
                                      "H [Playlists] [Save what is playing as a new playlist]", 60041},
    {"SocialFeed", Start::MainMenu, "[Social]", 80000},
    {"SocialResponse", Start::MainMenu, "[Social] [Update status]", 80001},
    {"ManageProfiles", Start::MainMenu, "[Settings] [Account and profiles] [Manage profiles]", 90011},
    {"EditProfile", Start::MainMenu, "[Settings] [Account and profiles] [Manage profiles] [Anna-Katharina Øvergaard-Lindqvist]", 90111},
    {"Deauthorise", Start::MainMenu, "[Settings] [Account and profiles] [Deauthorise this computer]", 90012},
    {"MediaFolders", Start::MainMenu, "[Settings] [Media folders]", 90021},
    {"MediaLibrary", Start::MainMenu, "[Settings] [Library and metadata] [Edit the library's details]", 90023},
    {"LibraryList", Start::MainMenu, "[Settings] [Library and metadata] [Edit the library's details] [Movies]", 90231},
    {"EditVideo", Start::MainMenu, "[Settings] [Library and metadata] [Edit the library's details] [Movies] "
                                   "[A Winter in Vienna: The Extraordinary Journey of Élise Moreau]", 90232},
    {"EpisodeChoosing", Start::MainMenu, "[Settings] [Library and metadata] [Edit the library's details] [TV] [Harbour Lights] E "
                                         "[Search online] [The Remarkable Adventures of Captain Ignatius Featherstonehaugh]", 90236},
    {"AudioPlayer", Start::MainMenu, "[Music] D [Dreaming after the Parade: Live at the Old Harbour Hall, 1998] "
                                     "[1.  The Long Walk Home from the Lighthouse at the End of the Pier]", 60003},
    {"VideoPlayer", Start::MainMenu, "[Movies] [A Winter in Vienna: The Extraordinary Journey of Élise Moreau] [▶  Play]", 70000},
};

struct Stage {
    int width, height;
};

class MovieLayout : public ::testing::TestWithParam<std::tuple<LayoutCase, Stage>> {
protected:
    // Prints the kit's log only for a failed case; the movie is a member of the fixture and so
    // still exists here.
    void TearDown() override {
        if (HasFailure()) {
            for (const std::string& line : movie.log->lines) std::cout << "kit: " << line << "\n";
        }
    }
    // Reads the path from left to right. "[Search] :harbour [Search]" chooses the menu's entry,
    // waits for its screen, types the word and chooses the screen's own entry. Bracketed titles
    // may hold spaces, but typed text and keys end at the next space, so typed text cannot contain
    // one.
    void Walk(const std::string& path) {
        size_t at = 0;
        while (at < path.size()) {
            if (path[at] == ' ') {
                ++at;
                continue;
            }
            if (path[at] == '[' || path[at] == '{') {
                const char close = path[at] == '[' ? ']' : '}';
                const size_t end = path.find(close, at);
                ASSERT_NE(end, std::string::npos) << path;
                const std::string title = path.substr(at + 1, end - at - 1);
                const bool choose = close == ']';
                // A title that cannot be reached ends the walk but not the test, which goes on to
                // compare the screen number.
                ASSERT_TRUE(choose ? movie.Choose(title) : movie.Focus(title))
                    << movie.focusProblem << " (screen " << movie.Screen() << ")";
                // Only a choice can lead to a list that still has to load, and the next title may
                // be in it. Merely focusing an entry needs no such wait.
                if (choose) WaitForList();
                at = end + 1;
                continue;
            }
            size_t next = path.find(' ', at);
            if (next == std::string::npos) next = path.size();
            const std::string token = path.substr(at, next - at);
            at = next;
            if (token[0] == ':') movie.Type(token.substr(1));
            else movie.Keys(token);
        }
    }
    // The screen's list has arrived.
    void WaitForList() {
        // Both signs are needed: the screen is not busy and no request is outstanding. The frames
        // settled afterwards let the new rows take their places before anything is measured.
        movie.WaitFor([&] { return !movie.Variable("shown.busy").GetBool() && movie.Variable("shown.pending").GetNumber() <= 0; });
        movie.Settle(8);
    }
    MovieDriver movie;
};

TEST_P(MovieLayout, EveryTextFitsAndTheFocusIsOnTheStage) {
    const LayoutCase& c = std::get<0>(GetParam());
    const Stage& stage = std::get<1>(GetParam());
    movie.library = LongLibrary;
    // The profile chooser also needs a signed-in account, which is set for it a few lines further
    // on. Both starts arrive at 10006; the main menu case then presses Enter there, the other
    // stays.
    movie.signedIn = c.start == Start::MainMenu;
    movie.profiles = {{"1", "Anna-Katharina Øvergaard-Lindqvist"}, {"2", "Ben"}};
    movie.folders = {"/srv/media/Musik/Klassische Aufnahmen der Wiener Philharmoniker/1970-1989 (Sammlung)",
                     "/home/dora/Vidéos/Séries télévisées/À regarder plus tard"};
    if (c.start == Start::Intro) movie.answers.erase("OnEnterScreen");  // the program is not ready yet
    if (c.start == Start::Profiles) movie.signedIn = true;
    ASSERT_TRUE(movie.Start(stage.width, stage.height));
    if (c.start == Start::Intro) {
        // The intro case has no later screen to wait for, since the answer that would lead on was
        // removed. It runs a fixed number of frames and is expected to be at screen 0 still.
        movie.Settle(30);
    } else if (c.start == Start::Profiles) {
        ASSERT_TRUE(movie.WaitForScreen(10006));
    } else if (c.start == Start::MainMenu) {
        ASSERT_TRUE(movie.WaitForScreen(10006));
        movie.Keys("E");
        ASSERT_TRUE(movie.WaitForScreen(20000));
    } else {
        ASSERT_TRUE(movie.WaitForScreen(10001));
    }
    WaitForList();
    Walk(c.path);
    ASSERT_EQ(movie.Screen(), c.screen);
    WaitForList();
    // Taken before the stage is judged, so a failing case leaves its picture too. The width keeps
    // the two sizes apart, as in "layout-Movies-1280" and "layout-Movies-1920".
    movie.Frame("layout-" + std::string(c.name) + "-" + std::to_string(stage.width));
    const std::vector<std::string> problems = LayoutProblems(movie);
    std::string said;
    // All problems are gathered into one message, so a single run tells everything wrong with the
    // screen.
    for (const std::string& problem : problems) said += "\n  " + problem;
    // Left to the work on that screen: reported as skipped, with what is wrong.
    if (c.knownFailure && !problems.empty()) GTEST_SKIP() << c.name << " (" << c.knownFailure << "):" << said;
    EXPECT_TRUE(problems.empty()) << c.name << " at " << stage.width << "x" << stage.height << ":" << said;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, MovieLayout, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Stage{1280, 720}, Stage{1920, 1080})),
    [](const ::testing::TestParamInfo<std::tuple<LayoutCase, Stage>>& info) {
        // Every case runs at both sizes, so the width has to be part of the name to keep it
        // unique: Movies_1280 and Movies_1920.
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param).width);
    });

}  // namespace
}  // namespace test
}  // namespace ZORVA
