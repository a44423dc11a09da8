#pragma once
// The fixed upper part of the virtual folder tree: 48 folders whose ids, parents
// and titles never change. The database writes every node into virtual_objects
// each time it is opened; the library addresses them by the ids below.
#include <map>
#include <string>

#include "database/VirtualObject.h"

namespace ZORVA {

// Ids of the fixed folders.
struct VirtualFolderId {
    enum : int {
        Root = 0,
        Music = 1,
        Video = 2,
        Pictures = 3,
        MusicAllMusic = 4,
        MusicGenre = 5,
        MusicArtist = 6,
        MusicAlbum = 7,
        VideoAllVideo = 8,
        VideoGenre = 9,
        VideoActor = 10,
        PicturesAllPictures = 11,
        PicturesDateTaken = 12,
        PicturesAlbum = 13,
        VideoSeries = 14,
        MusicPlaylists = 15,
        VideoPlaylists = 16,
        PicturesPlaylists = 17,
        Playlists = 18,
        PlaylistsAllPlaylists = 19,
        MusicFolders = 20,
        VideoFolders = 21,
        PicturesFolders = 22,
        PlaylistsFolders = 23,
        PicturesKeyword = 210,
        MusicContributingArtists = 256,
        MusicRating = 257,
        MusicRating1Star = 258,
        MusicRating2Stars = 259,
        MusicRating3Stars = 260,
        MusicRating4Stars = 261,
        MusicRating5Stars = 262,
        MusicAlbumArtist = 263,
        MusicComposer = 264,
        VideoRating = 512,
        VideoRating1Star = 513,
        VideoRating2Stars = 514,
        VideoRating3Stars = 515,
        VideoRating4Stars = 516,
        VideoRating5Stars = 517,
        PicturesRating = 768,
        PicturesRating1Star = 769,
        PicturesRating2Stars = 770,
        PicturesRating3Stars = 771,
        PicturesRating4Stars = 772,
        PicturesRating5Stars = 773,
        PicturesRatingUnrated = 774,
        VideoMovies = 2305,
    };
};

class VirtualFolderTree {
public:
    using NodeMap = std::map<std::string, VirtualObject>;

    // The node table: key -> node, iterated in key order (byte order of the key
    // text, so "10" comes before "2"). Each node has class_id 0, object_id -1, the
    // whole path as title ("Music/Rating/5 or more stars") and an empty
    // update_time. Built on first use and never changed afterwards, so it can be
    // read from any thread, and from static initialisers, without a lock.
    static const NodeMap& Nodes();

    // The key of a node id: upper-case hexadecimal without leading zeros (15 is
    // "F", 2305 is "901").
    static std::string KeyOf(int id);

    // The node under a key, or null.
    static const VirtualObject* Find(const std::string& key);
    // The node with an id, or null.
    static const VirtualObject* FindById(int id);
};

// The node table (VirtualFolderTree::Nodes).
inline const VirtualFolderTree::NodeMap& VirtualFolderNodes() {
    return VirtualFolderTree::Nodes();
}

}  // namespace ZORVA
