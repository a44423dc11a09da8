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
// (stored with them), so the server starts without rebuilding its folders;
// every track has an (empty) file under `musicFolder`, so the media checker
// keeps them all. Returns the id of the first album's folder; throws
// std::runtime_error when the database or a file cannot be made.
int FillLibrary(const std::string& databaseFile, const std::string& musicFolder, int tracks, int tracksPerAlbum);

}  // namespace test
}  // namespace ZORVA
