#pragma once
// Class ids of library objects and virtual folder nodes, with their UPnP
// ContentDirectory class names.
#include <map>
#include <string>

namespace ZORVA {

enum ObjectClass : int {
    ObjectClassContainer = 0,
    ObjectClassItem = 1,
    ObjectClassMusicAlbum = 2,
    ObjectClassMusicArtist = 3,
    ObjectClassMusicGenre = 4,
    ObjectClassAudioItem = 5,
    ObjectClassMusicTrack = 6,
    ObjectClassVideoItem = 7,
    ObjectClassImageItem = 8,
    ObjectClassPhoto = 9,
    ObjectClassVideoGenre = 10,
    ObjectClassPhotoAlbum = 11,
    ObjectClassUnnamedContainer = 12,  // a container without a UPnP name
    ObjectClassUnnamedItem = 13,       // an item without a UPnP name
    ObjectClassVideoAlbum = 14,        // a TV series container
    ObjectClassPlaylistContainer = 15,
};

// Containers are 0, 2, 3, 4, 10, 11, 12, 14 and 15; every other id is an item.
bool IsContainerClass(int classId);
bool IsItemClass(int classId);

// Class id -> UPnP class name. Ids 12, 13 and unknown ids have no entry. Built on
// first use, so it is safe to read from static initialisers and from any thread.
const std::map<int, std::string>& UpnpClassNames();

// The UPnP class name of a class id; empty when it has none.
std::string GetUpnpClassName(int classId);

}  // namespace ZORVA
