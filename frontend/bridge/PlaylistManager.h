#pragma once
// The front-end's playlists: the user's saved playlists, kept in main.zvpl,
// and the one temporary playlist the media player builds for whatever the
// user starts playing (never written to the file). One manager per process;
// UI thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/bridge/Playlist.h"
#include "frontend/bridge/PlaylistFile.h"

namespace ZORVA {

class Event;

class PlaylistManager {
public:
    static constexpr int kMaxPickedId = 9999;

    static PlaylistManager& Instance();
    virtual ~PlaylistManager();

    // Creates the playlist folder and loads the file.
    bool Init();
    // True when the file was read (also when it held no playlists). Both
    // need Init: before it, nothing is read or written.
    bool Load();
    bool Save();

    // A new playlist's id, or -1. A negative forced id picks the smallest
    // free id from 0. A temporary playlist replaces the previous temporary
    // one and becomes the current playlist.
    int CreatePlaylist(const std::vector<int>& items, bool shuffle, bool loop, bool temporary, int forcedId);
    int CreatePlaylist(bool shuffle, bool loop, bool temporary, int forcedId);

    Playlist* GetPlaylist(int id);
    Playlist* GetCurrentPlaylist();
    // A saved playlist that is playing leaves the saved ones but stays the
    // current (now temporary) playlist, so playback goes on.
    bool DeletePlaylist(int id);
    // Playback ended: a temporary current playlist goes, a saved one stays.
    void DeleteCurrentPlaylist();

    // In id order; null after the last.
    Playlist* FirstPlaylist();
    Playlist* NextPlaylist();

    // Event_OnMediaPlayerPlaylistEvent: add, remove, swap, save, delete.
    bool OnEvent(Event& event);

    // Saves, then forgets every playlist and the file until the next Init.
    void Shutdown();

    int GetCurrentId() const { return currentId; }
    int GetTemporaryId() const { return temporaryId; }
    const std::string& GetFolder() const { return folder; }

private:
    PlaylistManager() = default;
    PlaylistManager(const PlaylistManager&) = delete;
    PlaylistManager& operator=(const PlaylistManager&) = delete;

    void SaveUnlessTemporary(int id);
    // A new saved playlist with the items of `source`, titled `title`; saves.
    bool SaveCopy(Playlist& source, const std::string& title);

    std::string folder;
    std::unique_ptr<PlaylistFile> file;
    std::map<int, std::unique_ptr<Playlist>> playlists;
    int temporaryId = -1;
    int currentId = -1;
    int iterationId = -1;
};

}  // namespace ZORVA
