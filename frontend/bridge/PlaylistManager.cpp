/*
 * Owns the playlists in a map keyed by id and keeps the playlist file in step with them. Init
 * reads the file, OnEvent applies the changes asked for and saves those that concern saved lists,
 * and Shutdown writes a last time. Three ids carry the shared state, each -1 when unset: currentId
 * is the list that plays, temporaryId the one unsaved list, iterationId the place of the
 * FirstPlaylist and NextPlaylist walk. Playlist pointers handed out stay owned by the map and are
 * valid only until their entry is erased.
 */
#include "frontend/bridge/PlaylistManager.h"

#include <utility>

#include "FileSystem.h"
#include "Logger.h"
#include "frontend/bridge/Events.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/common/UserInterface.h"

namespace ZORVA {

namespace {

// Hands the answer of a command to the UI. Each link of the chain may be null, and then the answer
// is dropped without notice.
void ReturnBoolToUI(bool value) {
    FrontEndContext* context = FrontEndContext::Instance();
    UserInterface* ui = context ? context->GetUI() : nullptr;
    UIScriptInterface* script = ui ? ui->GetScriptInterface() : nullptr;
    if (script) script->SetReturnBool(value);
}

}  // namespace

PlaylistManager& PlaylistManager::Instance() {
    static PlaylistManager manager;
    return manager;
}

PlaylistManager::~PlaylistManager() = default;

bool PlaylistManager::Init() {
    folder = JoinPath(GetAppDir("ZORVA", ""), "playlists");
    if (!IsValidDirectory(folder) && !CheckCreateDirectory(folder)) {
        Logger::Instance().Log(LogLevelError, "Unable to create playlist folder '%s'", folder.c_str());
        return false;
    }
    file = std::make_unique<PlaylistFile>(JoinPath(folder, "main.zvpl"));
    Load();
    return true;
}

// Adds to what is held and does not clear it: an id already in the map is refused by
// CreatePlaylist and its entry skipped. Only a file in state Read gives true.
bool PlaylistManager::Load() {
    if (!file) return false;
    std::vector<SavedPlaylist> saved;
    const PlaylistFile::State state = file->Load(saved);
    for (size_t i = 0; i < saved.size(); ++i) {
        const SavedPlaylist& entry = saved[i];
        const int index = static_cast<int>(i);
        const int id = CreatePlaylist(entry.items, false, false, false, entry.id);
        if (id < 0) {
            Logger::Instance().Log(LogLevelWarn,
                                   "PlaylistManager: Unable to create playlist for object[%d], [title='%s', id=%d]",
                                   index, entry.title.c_str(), entry.id);
            continue;
        }
        Playlist* playlist = GetPlaylist(id);
        if (!playlist) {
            Logger::Instance().Log(LogLevelWarn,
                                   "PlaylistManager: Unexpectedly no playlist was returned from creation process");
            continue;
        }
        playlist->SetTitle(entry.title);
    }
    return state == PlaylistFile::State::Read;
}

bool PlaylistManager::Save() {
    // Before Init (or after Shutdown) the file was not read: writing now
    // would replace the user's playlists with whatever is held.
    if (!file) return false;
    std::vector<SavedPlaylist> out;
    for (const auto& entry : playlists) {
        SavedPlaylist saved;
        saved.id = entry.first;
        saved.title = entry.second->GetTitle();
        // The ids are taken in list order, so a shuffled play order is not stored.
        saved.items = entry.second->ItemIds();
        saved.temporary = entry.first == temporaryId;
        out.push_back(std::move(saved));
    }
    return file->Save(std::move(out));
}

// A negative forcedId asks for the lowest free id: with 0, 1 and 3 held, the new list gets 2. Any
// other value is used as it is, or refused when taken. Returns -1 on failure.
int PlaylistManager::CreatePlaylist(bool shuffle, bool loop, bool temporary, int forcedId) {
    int id = forcedId;
    if (forcedId >= 0 && forcedId <= kMaxPickedId && playlists.count(forcedId) != 0) {
        Logger::Instance().Log(LogLevelError, "PlaylistManager: Cannot create playlist with (forced) ID of %d",
                               forcedId);
        return -1;
    }
    if (forcedId < 0) {
        id = -1;
        for (int candidate = 0; candidate <= kMaxPickedId; ++candidate) {
            if (playlists.count(candidate) == 0) {
                id = candidate;
                break;
            }
        }
        if (id < 0) {
            Logger::Instance().Log(LogLevelError, "PlaylistManager: Unable to find unused ID for Playlist");
            return -1;
        }
    }
    auto playlist = std::make_unique<Playlist>(id, shuffle, loop);
    playlist->SetTitle("Unnamed Playlist(" + std::to_string(id) + ")");
    // emplace does not replace an existing entry, so this also catches a taken forced id above
    // kMaxPickedId, which the first test lets through.
    if (!playlists.emplace(id, std::move(playlist)).second) {
        Logger::Instance().Log(LogLevelError, "PlaylistManager:: Cannot add playlist");
        return -1;
    }
    if (temporary) {
        // A temporary list becomes current at once and replaces the earlier temporary one, so at
        // most one exists. With 4 as the old one, the new list first gets another id because 4 is
        // still held; then 4 is erased and pointers to it are no longer valid.
        currentId = id;
        if (temporaryId >= 0 && temporaryId != id) {
            const int previous = temporaryId;
            temporaryId = -1;
            playlists.erase(previous);
        }
        temporaryId = id;
    }
    return id;
}

int PlaylistManager::CreatePlaylist(const std::vector<int>& items, bool shuffle, bool loop, bool temporary,
                                    int forcedId) {
    if (items.empty()) return -1;
    const int id = CreatePlaylist(shuffle, loop, temporary, forcedId);
    if (id < 0) return -1;
    if (!playlists[id]->SetItems(items)) {
        Logger::Instance().Log(LogLevelError, "PlaylistManager: Unable to create Playlist");
        DeletePlaylist(id);
        return -1;
    }
    return id;
}

Playlist* PlaylistManager::GetPlaylist(int id) {
    if (id < 0) return nullptr;
    auto found = playlists.find(id);
    return found == playlists.end() ? nullptr : found->second.get();
}

Playlist* PlaylistManager::GetCurrentPlaylist() { return currentId < 0 ? nullptr : GetPlaylist(currentId); }

bool PlaylistManager::DeletePlaylist(int id) {
    if (id < 0) {
        Logger::Instance().Log(LogLevelError, "PlaylistManager: Cannot delete playlist, invalid id: %d", id);
        return false;
    }
    auto found = playlists.find(id);
    if (found == playlists.end()) {
        Logger::Instance().Log(LogLevelError, "PlaylistManager: Cannot delete playlist %d, unable to find.", id);
        return false;
    }
    if (id == currentId && id != temporaryId) {
        // A saved list that is playing leaves the saved ones but plays on, as
        // the list of what plays now (unsaved, like any list started from
        // the library); playback must not lose its next item.
        if (temporaryId >= 0) playlists.erase(temporaryId);
        // Say list 2 plays and 7 is temporary: 7 is erased, 2 takes over its role and stays in the
        // map, and the next Save leaves 2 out of the file.
        temporaryId = id;
        if (iterationId == id) iterationId = -1;
        return true;
    }
    playlists.erase(found);
    // Both ids are checked: a temporary id left behind would make the next
    // temporary playlist delete whichever saved playlist takes this id.
    if (currentId == id) currentId = -1;
    if (temporaryId == id) temporaryId = -1;
    if (iterationId == id) iterationId = -1;
    return true;
}

void PlaylistManager::DeleteCurrentPlaylist() {
    if (currentId < 0) return;
    if (currentId != temporaryId) {
        // A list the user saved while it played stays; it is just no longer playing.
        currentId = -1;
        return;
    }
    DeletePlaylist(currentId);
}

Playlist* PlaylistManager::FirstPlaylist() {
    if (playlists.empty()) {
        iterationId = -1;
        return nullptr;
    }
    iterationId = playlists.begin()->first;
    return playlists.begin()->second.get();
}

Playlist* PlaylistManager::NextPlaylist() {
    if (iterationId < 0) return nullptr;
    // Searches for the next higher id, so lists may be added between calls: with 1, 4 and 9 held,
    // 9 comes after 4. Fully deleting the list just returned sets iterationId to -1, and the walk
    // ends here.
    auto next = playlists.upper_bound(iterationId);
    if (next == playlists.end()) {
        iterationId = -1;
        return nullptr;
    }
    iterationId = next->first;
    return next->second.get();
}

bool PlaylistManager::SaveCopy(Playlist& source, const std::string& title) {
    const std::vector<int> items = source.ItemIds();
    const int id = CreatePlaylist(items, false, false, false, -1);
    Playlist* copy = GetPlaylist(id);
    if (copy == nullptr) return false;
    copy->SetTitle(title);
    return Save();
}

void PlaylistManager::SaveUnlessTemporary(int id) {
    // The temporary list is never written to the file, so a change to it needs no save.
    if (id != temporaryId) Save();
}

bool PlaylistManager::OnEvent(Event& event) {
    // False means the event is of another type. Past this test the cast is valid, and true is
    // returned even when the change itself fails.
    if (event.GetType() != Event_OnMediaPlayerPlaylistEvent::TypeId) return false;
    auto& change = static_cast<Event_OnMediaPlayerPlaylistEvent&>(event);

    Playlist* playlist = nullptr;
    if (change.playlistId < 0) {
        playlist = GetCurrentPlaylist();
        if (!playlist) {
            const int id = CreatePlaylist(false, false, true, -1);
            if (id < 0) Logger::Instance().Log(LogLevelError, "PlaylistManager: Unable to create playlist");
            playlist = GetPlaylist(id);
        }
    } else {
        playlist = GetPlaylist(change.playlistId);
    }
    if (!playlist) {
        Logger::Instance().Log(LogLevelError, "PlaylistManager::OnEvent: Unable to get (or create) a playlist [id=%d]",
                               change.playlistId);
        return true;
    }
    const int id = playlist->GetId();

    switch (change.action) {
    case 0:
        for (int item : change.itemIds) playlist->AddItem(item);
        SaveUnlessTemporary(id);
        break;
    case 1:
        if (playlist->RemoveItem(change.firstMediaId)) SaveUnlessTemporary(id);
        break;
    case 2:
        playlist->SwapItems(change.firstMediaId, change.secondMediaId);
        SaveUnlessTemporary(id);
        break;
    case 3: {
        if (change.playlistId < 0 && id != temporaryId) {
            // "Save what plays" while it is already a saved list: a new
            // playlist under the new name, the first one stays as it is.
            ReturnBoolToUI(SaveCopy(*playlist, change.name));
            break;
        }
        playlist->SetTitle(change.name);
        // Only the temporary list turns into a saved one here.
        if (id == temporaryId) temporaryId = -1;
        ReturnBoolToUI(Save());
        break;
    }
    case 4: {
        // Written at once: a deleted list must not come back with the file.
        const bool deleted = DeletePlaylist(change.playlistId);
        // Save is skipped when the deletion failed. The deletion uses the event's own id, so a
        // negative one, which elsewhere means the current list, is refused and answers false.
        ReturnBoolToUI(deleted && Save());
        break;
    }
    default:
        break;
    }
    return true;
}

void PlaylistManager::Shutdown() {
    // Save needs both the file object and the lists, so it comes first. Once file is reset, a
    // later Save returns false and cannot write the emptied map over the user's playlists.
    Save();
    file.reset();
    currentId = -1;
    temporaryId = -1;
    iterationId = -1;
    playlists.clear();
}

}  // namespace ZORVA
