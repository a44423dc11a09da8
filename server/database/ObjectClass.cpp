/*
 * Sorts class ids into containers and items and gives them their UPnP names. The container test is
 * a fixed list and the item test is its negation, so every id is exactly one of the two. Names
 * come from one shared table, which is not consulted by the container test.
 */
#include "database/ObjectClass.h"

namespace ZORVA {

bool IsContainerClass(int classId) {
    switch (classId) {
    case ObjectClassContainer:
    case ObjectClassMusicAlbum:
    case ObjectClassMusicArtist:
    case ObjectClassMusicGenre:
    case ObjectClassVideoGenre:
    case ObjectClassPhotoAlbum:
    case ObjectClassUnnamedContainer:
    case ObjectClassVideoAlbum:
    case ObjectClassPlaylistContainer:
        return true;
    // Unknown ids such as 99 or -1 end here too, so IsItemClass returns true for them.
    default:
        return false;
    }
}

bool IsItemClass(int classId) {
    return !IsContainerClass(classId);
}

const std::map<int, std::string>& UpnpClassNames() {
    // A new class needs its name here and, if it is a container, also a case in IsContainerClass.
    static const std::map<int, std::string> names = {
        {ObjectClassContainer, "object.container"},
        {ObjectClassItem, "object.item"},
        {ObjectClassMusicAlbum, "object.container.album.musicAlbum"},
        {ObjectClassMusicArtist, "object.container.person.musicArtist"},
        {ObjectClassMusicGenre, "object.container.genre.musicGenre"},
        {ObjectClassAudioItem, "object.item.audioItem"},
        {ObjectClassMusicTrack, "object.item.audioItem.musicTrack"},
        {ObjectClassVideoItem, "object.item.videoItem"},
        {ObjectClassImageItem, "object.item.imageItem"},
        {ObjectClassPhoto, "object.item.imageItem.photo"},
        {ObjectClassVideoGenre, "object.container.genre.videoGenre"},
        {ObjectClassPhotoAlbum, "object.container.album.photoAlbum"},
        {ObjectClassVideoAlbum, "object.container.album.videoAlbum"},
        {ObjectClassPlaylistContainer, "object.container.playlistContainer"},
    };
    return names;
}

std::string GetUpnpClassName(int classId) {
    const auto& names = UpnpClassNames();
    const auto found = names.find(classId);
    // Id 6 gives "object.item.audioItem.musicTrack"; id 12 has no entry and gives an empty string.
    return found == names.end() ? std::string() : found->second;
}

}  // namespace ZORVA
