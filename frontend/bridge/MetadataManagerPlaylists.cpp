// The metadata manager's playlist hand-overs: the user's saved playlists,
// and one playlist with its items resolved through the server, as the
// movie's playlist objects.
#include "Logger.h"
#include "frontend/bridge/FieldMappingTable.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/Playlist.h"
#include "frontend/bridge/PlaylistManager.h"
#include "frontend/kit/Movie.h"

namespace ZORVA {

namespace {

constexpr int kPlaylistTrackList = 7;

// A new "com.zorva.model.MediaPlaylist"; the movie's playlists are arrays.
bool NewPlaylistObject(MovieView* movie, UiValue& out) {
    // Starts from an empty value, so nothing from an earlier use of `out` survives. An object that
    // is created but is not an array counts as a failure too, because playlist items are later
    // added to it as elements.
    out = UiValue();
    if (!movie || !movie->CreateObject(&out, "com.zorva.model.MediaPlaylist") || !out.IsArray()) {
        Logger::Instance().Log(LogLevelError, "Internal error on creating AS playlist object");
        return false;
    }
    return true;
}

}  // namespace

// Fills an existing playlist object. On false it may be half filled, with a title but no items for
// instance, so both callers drop it instead of passing it on.
bool MetadataManagerSF::AddPlaylistInfo(UiValue& object, Playlist& playlist, bool detail) {
    if (!movie) return false;
    UiValue title, id;
    movie->CreateString(&title, playlist.GetTitle());
    // The id goes to the movie as text: playlist 12 arrives as "12".
    movie->CreateString(&id, std::to_string(playlist.GetId()));
    if (!object.SetMember("title", title) || !object.SetMember("id", id)) {
        Logger::Instance().Log(LogLevelError, "Cannot set playlist title/id");
        return false;
    }
    if (detail) {
        // The items become elements of the playlist object itself, next to its "title" and "id"
        // members. The overview list passes `detail` as false and skips this work for each
        // playlist.
        JsonArray records;
        playlist.GetItemRecords(records);
        if (!AddItemsToCollection(*movie, FieldMappingTable::Instance(), JsonValue(records), kPlaylistTrackList,
                                  object, nullptr)) {
            return false;
        }
    }
    Logger::Instance().Log(LogLevelLog, "Added playlist info [title = '%s', id = '%d', detail = %s]",
                           playlist.GetTitle().c_str(), playlist.GetId(), detail ? "TRUE" : "FALSE");
    return true;
}

// A playlist that cannot be built is left out and the rest still go. With no saved playlists the
// movie still gets the call, with an empty collection.
bool MetadataManagerSF::addPlaylistsFromZService(const UiValue& callback) {
    UiValue collection;
    if (!movie || !movie->CreateObject(&collection, "com.zorva.model.Collection") || !collection.IsArray()) {
        Logger::Instance().Log(LogLevelError, "Cannot create the playlist collection for the UI");
        return false;
    }
    // The manager keeps the position of the walk, as NextPlaylist takes no argument; a second walk
    // started inside the loop would disturb this one.
    PlaylistManager& playlists = PlaylistManager::Instance();
    // The temporary playlist is the unsaved list of what plays now.
    for (Playlist* playlist = playlists.FirstPlaylist(); playlist; playlist = playlists.NextPlaylist()) {
        if (playlist->GetId() == playlists.GetTemporaryId()) continue;
        UiValue object;
        if (!NewPlaylistObject(movie, object)) continue;
        if (AddPlaylistInfo(object, *playlist, false)) collection.PushBack(object);
    }
    UiValue target = callback, ignored;
    if (!target.Invoke("addPlaylistsFromZService", &ignored, &collection, 1)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'addPlaylistsFromZService'");
        return false;
    }
    return true;
}

bool MetadataManagerSF::addPlaylistDetailsFromZService(const UiValue& callback, int id) {
    PlaylistManager& playlists = PlaylistManager::Instance();
    // Any negative id asks for the temporary playlist: -1 becomes its id before the lookup, and
    // the second argument below is then true if it is found.
    if (id < 0) id = playlists.GetTemporaryId();
    UiValue args[2];
    if (!NewPlaylistObject(movie, args[0])) return false;
    if (Playlist* playlist = playlists.GetPlaylist(id)) {
        // Tells the movie whether this is the temporary playlist; it stays a default value when
        // the lookup finds nothing.
        args[1] = UiValue::Bool(playlist->GetId() == playlists.GetTemporaryId());
        if (!AddPlaylistInfo(args[0], *playlist, true)) {
            Logger::Instance().Log(LogLevelError, "Unable to set playlist data for playlist %d", id);
            return false;
        }
    } else {
        // An unknown id is no failure: the movie is still called, with a playlist object that has
        // no title, id or items, and the result depends on that call alone.
        Logger::Instance().Log(LogLevelWarn, "Unable to send playlist info of playlist %d to UI!", id);
    }
    UiValue target = callback, ignored;
    if (!target.Invoke("addPlaylistDetailsFromZService", &ignored, args, 2)) {
        Logger::Instance().Log(LogLevelError, "Unable to invoke 'addPlaylistDetailsFromZService'");
        return false;
    }
    return true;
}

}  // namespace ZORVA
