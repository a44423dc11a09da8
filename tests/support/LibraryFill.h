#pragma once
// A large music library written straight into a library database, for
// benchmarks that need many tracks behind the real server.
#include <string>

namespace ZORVA {
namespace test {

// Folder ids of the library's virtual folders "Music/All Music" and "Music/Album".
constexpr int kAllMusicFolder = 4;
constexpr int kMusicAlbumFolder = 7;

// `tracks` tracks with details, each listed under Music/All Music and in its
// album's folder (`tracksPerAlbum` a folder) under Music/Album, written in one
// transaction. The rows are older than the metadata updater's last run
// (stored with them), so the server starts without rebuilding its folders.
// With `files`, every track has an (empty) file under `musicFolder`;
// without, the tracks name files in sub-folders of `musicFolder` that are
// never made (far quicker for large libraries): `musicFolder` must exist and
// stay empty, which tells the media checker that the disk is not there, so
// it keeps them all too. Returns the id of the first album's folder; throws
// std::runtime_error when the database or a file cannot be made.
int FillLibrary(const std::string& databaseFile, const std::string& musicFolder, int tracks, int tracksPerAlbum,
                bool files = true);

}  // namespace test
}  // namespace ZORVA
