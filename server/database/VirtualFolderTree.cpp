/*
 * Keeps the fixed folders as a constant table and turns it, on the first lookup, into a map of
 * nodes keyed by hexadecimal id. Lookups by number are converted to such a key and then take the
 * same path as lookups by text. The map is shared by all callers and stays unchanged, so the node
 * pointers handed out remain valid until static objects are destroyed at exit.
 */
#include "database/VirtualFolderTree.h"

#include <cstdio>

#include "database/ObjectClass.h"

namespace ZORVA {

namespace {

struct FolderRow {
    int id;
    int parentId;
    const char* title;
};

using Id = VirtualFolderId;

// A new folder needs both an id in VirtualFolderId and a row here. The id must be unique, and the
// title repeats the whole path because nothing derives it from parentId. The rows are compile-time
// constants, so the map can be built even while other static objects are being initialised.
constexpr FolderRow kFolders[] = {
    {Id::Root, -1, "Root"},
    {Id::Music, Id::Root, "Music"},
    {Id::Video, Id::Root, "Video"},
    {Id::Pictures, Id::Root, "Pictures"},
    {Id::MusicAllMusic, Id::Music, "Music/All Music"},
    {Id::MusicGenre, Id::Music, "Music/Genre"},
    {Id::MusicArtist, Id::Music, "Music/Artist"},
    {Id::MusicAlbum, Id::Music, "Music/Album"},
    {Id::VideoAllVideo, Id::Video, "Video/All Video"},
    {Id::VideoGenre, Id::Video, "Video/Genre"},
    {Id::VideoActor, Id::Video, "Video/Actor"},
    {Id::PicturesAllPictures, Id::Pictures, "Pictures/All Pictures"},
    {Id::PicturesDateTaken, Id::Pictures, "Pictures/Date Taken"},
    {Id::PicturesAlbum, Id::Pictures, "Pictures/Album"},
    {Id::VideoSeries, Id::Video, "Video/Series"},
    {Id::MusicPlaylists, Id::Music, "Music/Playlists"},
    {Id::VideoPlaylists, Id::Video, "Video/Playlists"},
    {Id::PicturesPlaylists, Id::Pictures, "Pictures/Playlists"},
    {Id::Playlists, Id::Root, "Playlists"},
    {Id::PlaylistsAllPlaylists, Id::Playlists, "Playlists/All Playlists"},
    {Id::MusicFolders, Id::Music, "Music/Folders"},
    {Id::VideoFolders, Id::Video, "Video/Folders"},
    {Id::PicturesFolders, Id::Pictures, "Pictures/Folders"},
    {Id::PlaylistsFolders, Id::Playlists, "Playlists/Folders"},
    {Id::PicturesKeyword, Id::Pictures, "Pictures/Keyword"},
    {Id::MusicContributingArtists, Id::Music, "Music/Contributing Artists"},
    {Id::MusicRating, Id::Music, "Music/Rating"},
    {Id::MusicRating1Star, Id::MusicRating, "Music/Rating/1 or more stars"},
    {Id::MusicRating2Stars, Id::MusicRating, "Music/Rating/2 or more stars"},
    {Id::MusicRating3Stars, Id::MusicRating, "Music/Rating/3 or more stars"},
    {Id::MusicRating4Stars, Id::MusicRating, "Music/Rating/4 or more stars"},
    {Id::MusicRating5Stars, Id::MusicRating, "Music/Rating/5 or more stars"},
    {Id::MusicAlbumArtist, Id::Music, "Music/Album Artist"},
    {Id::MusicComposer, Id::Music, "Music/Composer"},
    {Id::VideoRating, Id::Video, "Video/Rating"},
    {Id::VideoRating1Star, Id::VideoRating, "Video/Rating/1 or more stars"},
    {Id::VideoRating2Stars, Id::VideoRating, "Video/Rating/2 or more stars"},
    {Id::VideoRating3Stars, Id::VideoRating, "Video/Rating/3 or more stars"},
    {Id::VideoRating4Stars, Id::VideoRating, "Video/Rating/4 or more stars"},
    {Id::VideoRating5Stars, Id::VideoRating, "Video/Rating/5 or more stars"},
    {Id::PicturesRating, Id::Pictures, "Pictures/Rating"},
    {Id::PicturesRating1Star, Id::PicturesRating, "Pictures/Rating/1 or more stars"},
    {Id::PicturesRating2Stars, Id::PicturesRating, "Pictures/Rating/2 or more stars"},
    {Id::PicturesRating3Stars, Id::PicturesRating, "Pictures/Rating/3 or more stars"},
    {Id::PicturesRating4Stars, Id::PicturesRating, "Pictures/Rating/4 or more stars"},
    {Id::PicturesRating5Stars, Id::PicturesRating, "Pictures/Rating/5 or more stars"},
    {Id::PicturesRatingUnrated, Id::PicturesRating, "Pictures/Rating/Unrated"},
    {Id::VideoMovies, Id::Video, "Video/Movies"},
};

VirtualFolderTree::NodeMap BuildNodes() {
    VirtualFolderTree::NodeMap nodes;
    for (const FolderRow& row : kFolders) {
        // The row for MusicRating5Stars (262, parent 257) is stored under "106" with parent_id
        // 257. emplace keeps the first node of a key, so a second row with the same id would be
        // dropped silently.
        nodes.emplace(VirtualFolderTree::KeyOf(row.id),
                      VirtualObject(row.id, row.parentId, row.title, ObjectClassContainer, -1));
    }
    return nodes;
}

}  // namespace

const VirtualFolderTree::NodeMap& VirtualFolderTree::Nodes() {
    // The language runs this initialiser once, even when several threads make the first call
    // together; the others wait until the map is complete.
    static const NodeMap nodes = BuildNodes();
    return nodes;
}

std::string VirtualFolderTree::KeyOf(int id) {
    // An unsigned of 32 bits gives at most 8 digits plus the terminator, so 16 bytes are enough.
    // The cast turns a negative id into a large value: -1 gives "FFFFFFFF".
    char key[16];
    std::snprintf(key, sizeof(key), "%X", static_cast<unsigned>(id));
    return key;
}

const VirtualObject* VirtualFolderTree::Find(const std::string& key) {
    const NodeMap& nodes = Nodes();
    // The match is exact text, so "F" finds node 15 but "f" and "0F" do not.
    const auto found = nodes.find(key);
    return found == nodes.end() ? nullptr : &found->second;
}

const VirtualObject* VirtualFolderTree::FindById(int id) {
    // Refused before KeyOf would turn it into the key of a large positive number; -1, the parent
    // of Root, therefore gives null.
    if (id < 0) return nullptr;
    return Find(KeyOf(id));
}

}  // namespace ZORVA
