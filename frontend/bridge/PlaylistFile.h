#pragma once
// The file that keeps the saved playlists, "main.zvpl" in the front-end's
// "playlists" folder: one JSON object {"Description", "version": 3,
// "Playlists": [{"Title", "ID", "Items": [media ids]}]}, replaced atomically.
// A file that could not be read, or is of an older version, is never written
// over: before the first write it is moved aside under a dated name.
#include <string>
#include <vector>

namespace ZORVA {

struct SavedPlaylist {
    int id = 0;
    std::string title;
    std::vector<int> items;  // an element that is no number reads as -1
    bool temporary = false;  // the unsaved list built for playback; never written
};

class PlaylistFile {
public:
    static constexpr int kVersion = 3;

    enum class State { NotLoaded, Absent, Read, Unreadable, Outdated };

    // GetAppDir("ZORVA")/playlists/main.zvpl.
    static std::string DefaultPath();

    explicit PlaylistFile(std::string path = DefaultPath());

    // Creates the folder when missing and reads the file into `out` (cleared first).
    State Load(std::vector<SavedPlaylist>& out);
    // Writes every playlist but the empty and the temporary ones, in ascending
    // id order. An unreadable or outdated file is renamed to
    // "main.zvpl.unreadable-<YYYYmmddHHMMSS>" first.
    bool Save(std::vector<SavedPlaylist> playlists);

    State GetState() const { return state; }
    const std::string& Path() const { return path; }

private:
    bool EnsureFolder() const;
    bool MoveAside();

    std::string path;
    State state = State::NotLoaded;
};

}  // namespace ZORVA
