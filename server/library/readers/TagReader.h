#pragma once
// Tags, audio properties and embedded album art of music files, read with
// TagLib. One process-wide object; the reading operations keep no state and may
// run on any thread once Initialize has run.
#include <cstddef>
#include <string>

namespace ZORVA {

struct MediaObjectDetail;

// Tag texts are cut when read, so that one oversized tag cannot make every
// page that shows it huge: names (title, artist, album artist, album, genre)
// at 1 KiB, the comment at 64 KiB, each at a whole character.
constexpr size_t kMaxTagNameBytes = 1024;
constexpr size_t kMaxTagCommentBytes = 64 * 1024;
// A tag text as stored: bytes that are not UTF-8 become U+FFFD, then the
// text is cut to maxBytes.
std::string TagText(const std::string& raw, size_t maxBytes);

// The tags of one audio file; texts are UTF-8.
struct AudioTagInfo {
    std::string album;
    std::string artist;
    int bitrate = 0;  // kbit/s
    int channels = 0;
    std::string comment;
    std::string genre;
    int length = 0;  // seconds
    std::string title;
    int track = 0;
    int year = 0;
};

class TagReader {
public:
    static TagReader& GetInstance();

    // Registers the extension-based file-type resolver with TagLib (once);
    // always true. Call before other threads read tags.
    bool Initialize();

    // False for unreadable files and files without tags. Files are opened
    // read-only and only when they are regular files (no final link).
    bool ReadTags(const std::string& path, AudioTagInfo& out);
    // The album artist tag, else the artist tag, trimmed; "" when neither.
    std::string ReadAlbumArtist(const std::string& path);
    // Copies the tags into a detail record: artist, title (the file name with its
    // extension when the tag has none), album, track number, genres, comment as
    // long description, year, duration and bit rate. False, with `detail`
    // unchanged, when ReadTags fails.
    bool FillDetail(const std::string& path, MediaObjectDetail& detail);
    // ReadTags and ReadAlbumArtist from one opening of the file; false, and
    // nothing filled, when ReadTags would fail.
    bool ReadTagsAndAlbumArtist(const std::string& path, AudioTagInfo& out, std::string& albumArtist);
    // The detail's fields as FillDetail sets them from tags read already.
    static void FillDetailFrom(const std::string& path, const AudioTagInfo& info, MediaObjectDetail& detail);
    // Saves the embedded picture of a music file (the first non-empty ID3v2
    // "APIC" picture, else the first MP4 "covr" cover) into `folder` as
    // "album_art.jpg", with the 400x400 "album_art_thumb.jpg" and the 200x200
    // "album_art_small.jpg" squares. False when the file holds no picture or the
    // picture cannot be decoded or written. Creates the folder (one level).
    bool ExtractPicture(const std::string& audioPath, const std::string& folder);

    TagReader(const TagReader&) = delete;
    TagReader& operator=(const TagReader&) = delete;

private:
    TagReader() = default;

    bool initialized = false;
};

}  // namespace ZORVA
