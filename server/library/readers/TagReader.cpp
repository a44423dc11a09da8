#include "library/readers/TagReader.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>

#include "FileSystem.h"
#include "Logger.h"
#include "Utils.h"
#include "database/MediaObjectDetail.h"
#include "library/readers/AudioFileTypeResolver.h"
#include "library/readers/ImageOperations.h"

namespace ZORVA {

namespace {

int ToInt(unsigned value) {
    return value > static_cast<unsigned>(INT32_MAX) ? INT32_MAX : static_cast<int>(value);
}

// A music file opened for TagLib by us: regular files only, no final link,
// never waiting on a FIFO, and read-only, so that TagLib never opens the path
// itself (it would try read-write first).
class ReadOnlyTagStream {
public:
    explicit ReadOnlyTagStream(const std::string& path) {
        const int fd = OpenRegularFileForReading(path);
        // The stream owns the descriptor from here on.
        if (fd >= 0) stream.reset(new TagLib::FileStream(fd, true));
    }
    TagLib::FileStream* Get() const { return stream && stream->isOpen() ? stream.get() : nullptr; }

private:
    std::unique_ptr<TagLib::FileStream> stream;
};

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The file's tags through the stream: MP3 and MP4 by their extension, as the
// resolver registered with TagLib chooses them, anything else by content.
TagLib::FileRef OpenTags(const std::string& path, TagLib::FileStream* stream) {
    const std::string ext = LowerExtension(path);
    if (ext == ".mp3") {
        return TagLib::FileRef(new TagLib::MPEG::File(stream, TagLib::ID3v2::FrameFactory::instance(), true,
                                                      TagLib::AudioProperties::Average));
    }
    if (ext == ".m4a" || ext == ".m4p") {
        return TagLib::FileRef(new TagLib::MP4::File(stream, true, TagLib::AudioProperties::Average));
    }
    return TagLib::FileRef(stream, true, TagLib::AudioProperties::Average);
}

// The last element of a path, extension included; "." for a path that ends in
// a separator.
std::string LastPathElement(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    return name.empty() ? std::string(".") : name;
}

std::string ID3v2Picture(TagLib::MPEG::File& file) {
    if (!file.hasID3v2Tag()) return std::string();
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (!tag) return std::string();
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture && !picture->picture().isEmpty()) {
            const TagLib::ByteVector& data = picture->picture();
            return std::string(data.data(), data.size());
        }
    }
    return std::string();
}

std::string MP4Cover(TagLib::MP4::File& file) {
    TagLib::MP4::Tag* tag = file.tag();
    if (!tag || !tag->contains("covr")) return std::string();
    const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
    if (covers.isEmpty()) return std::string();
    const TagLib::ByteVector data = covers.front().data();
    return std::string(data.data(), data.size());
}

}  // namespace

std::string TagText(const std::string& raw, size_t maxBytes) {
    // Cut first: a 100 MB comment is not copied whole to be checked.
    return CutUtf8(MakeValidUtf8(raw.size() > maxBytes + 4 ? raw.substr(0, maxBytes + 4) : raw), maxBytes);
}

TagReader& TagReader::GetInstance() {
    static TagReader instance;
    return instance;
}

bool TagReader::Initialize() {
    if (!initialized) {
        // TagLib keeps the resolver for the life of the process.
        TagLib::FileRef::addFileTypeResolver(new AudioFileTypeResolver);
        initialized = true;
    }
    return true;
}

namespace {

// Cut before converting: a 100 MB title is not turned into 100 MB of UTF-8
// to keep its first kilobyte. A character takes at least one byte, so
// maxBytes characters always fill the kept length.
std::string CutTagText(const TagLib::String& text, size_t maxBytes) {
    const unsigned limit = static_cast<unsigned>(std::min<size_t>(maxBytes, UINT32_MAX));
    return TagText(text.size() > limit ? text.substr(0, limit).to8Bit(true) : text.to8Bit(true), maxBytes);
}

// The text of an MP3's ID3v2 text frame as the tag's own accessor gives it
// (the frame's values joined by blanks), built no longer than maxChars: the
// accessor joins a copy of the whole text first, which for one huge value
// costs as much again as TagLib's own reading. Empty when the frame is not
// there.
TagLib::String Id3v2Text(TagLib::File* file, const char* frameId, size_t maxChars) {
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file);
    if (mpeg == nullptr || !mpeg->hasID3v2Tag()) return TagLib::String();
    const TagLib::ID3v2::FrameListMap& frames = mpeg->ID3v2Tag()->frameListMap();
    const auto found = frames.find(frameId);
    if (found == frames.end() || found->second.isEmpty()) return TagLib::String();
    const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(found->second.front());
    if (text == nullptr) return TagLib::String();
    const TagLib::StringList fields = text->fieldList();
    const unsigned limit = static_cast<unsigned>(std::min<size_t>(maxChars, UINT32_MAX));
    TagLib::String joined;
    for (auto it = fields.begin(); it != fields.end() && joined.size() < limit; ++it) {
        if (it != fields.begin()) joined += " ";
        joined += it->size() > limit ? it->substr(0, limit) : *it;
    }
    return joined;
}

// A tag text through the frame where an MP3 has one, else the tag's accessor.
std::string TextTag(TagLib::FileRef& file, TagLib::Tag* tag, const char* id3v2Frame,
                    TagLib::String (TagLib::Tag::*get)() const, size_t maxBytes) {
    const TagLib::String framed = Id3v2Text(file.file(), id3v2Frame, maxBytes);
    return CutTagText(framed.isEmpty() ? (tag->*get)() : framed, maxBytes);
}

bool TagsOf(TagLib::FileRef& file, AudioTagInfo& out) {
    if (file.isNull()) return false;
    TagLib::Tag* tag = file.tag();
    if (!tag) return false;
    out.artist = TextTag(file, tag, "TPE1", &TagLib::Tag::artist, kMaxTagNameBytes);
    out.title = TextTag(file, tag, "TIT2", &TagLib::Tag::title, kMaxTagNameBytes);
    out.album = TextTag(file, tag, "TALB", &TagLib::Tag::album, kMaxTagNameBytes);
    out.genre = CutTagText(tag->genre(), kMaxTagNameBytes);
    out.comment = CutTagText(tag->comment(), kMaxTagCommentBytes);
    out.track = ToInt(tag->track());
    out.year = ToInt(tag->year());
    if (const TagLib::AudioProperties* properties = file.audioProperties()) {
        out.length = properties->lengthInSeconds();
        out.bitrate = properties->bitrate();
        out.channels = properties->channels();
    }
    return true;
}

std::string AlbumArtistOf(TagLib::FileRef& file) {
    if (file.isNull() || file.file() == nullptr) return "";
    const TagLib::PropertyMap properties = file.file()->properties();
    for (const char* key : {"ALBUMARTIST", "ARTIST"}) {
        const auto found = properties.find(key);
        if (found == properties.end() || found->second.isEmpty()) continue;
        std::string value = CutTagText(found->second.front(), kMaxTagNameBytes);
        const size_t first = value.find_first_not_of(" \t\r\n\f\v");
        if (first == std::string::npos) continue;
        return value.substr(first, value.find_last_not_of(" \t\r\n\f\v") - first + 1);
    }
    return "";
}

}  // namespace

bool TagReader::ReadTags(const std::string& path, AudioTagInfo& out) {
    ReadOnlyTagStream stream(path);
    if (stream.Get() == nullptr) return false;
    TagLib::FileRef file = OpenTags(path, stream.Get());
    return TagsOf(file, out);
}

std::string TagReader::ReadAlbumArtist(const std::string& path) {
    ReadOnlyTagStream stream(path);
    if (stream.Get() == nullptr) return "";
    TagLib::FileRef file = OpenTags(path, stream.Get());
    return AlbumArtistOf(file);
}

bool TagReader::ReadTagsAndAlbumArtist(const std::string& path, AudioTagInfo& out, std::string& albumArtist) {
    ReadOnlyTagStream stream(path);
    if (stream.Get() == nullptr) return false;
    TagLib::FileRef file = OpenTags(path, stream.Get());
    AudioTagInfo tags;
    if (!TagsOf(file, tags)) return false;
    out = tags;
    albumArtist = AlbumArtistOf(file);
    return true;
}

bool TagReader::FillDetail(const std::string& path, MediaObjectDetail& detail) {
    AudioTagInfo info;
    if (!ReadTags(path, info)) return false;
    FillDetailFrom(path, info, detail);
    return true;
}

void TagReader::FillDetailFrom(const std::string& path, const AudioTagInfo& info, MediaObjectDetail& detail) {
    detail.artist = info.artist;
    detail.title = info.title.empty() ? LastPathElement(path) : info.title;
    detail.album = info.album;
    detail.track_no = info.track;
    detail.SetGenres(info.genre);
    detail.long_desc = info.comment;
    detail.year = info.year;
    detail.duration = info.length;
    detail.bitrate = info.bitrate;
}

bool TagReader::ExtractPicture(const std::string& audioPath, const std::string& folder) {
    // An ID3v2 picture first; then the MP4 cover, also for an ".mp3" that is
    // really an MP4 file.
    std::string picture;
    bool readable = false;
    {
        ReadOnlyTagStream stream(audioPath);
        if (stream.Get() != nullptr) {
            TagLib::MPEG::File mpeg(stream.Get(), TagLib::ID3v2::FrameFactory::instance(), true,
                                    TagLib::AudioProperties::Average);
            if (mpeg.isValid()) {
                readable = true;
                picture = ID3v2Picture(mpeg);
            }
        }
    }
    if (picture.empty()) {
        ReadOnlyTagStream stream(audioPath);
        if (stream.Get() != nullptr) {
            TagLib::MP4::File mp4(stream.Get(), true, TagLib::AudioProperties::Average);
            if (mp4.isValid()) {
                readable = true;
                picture = MP4Cover(mp4);
            }
        }
    }
    if (!readable) return false;

    if (!CheckCreateDirectory(folder)) {
        Logger::Instance().Log(LogLevelError, "Error: cannot create directory '%s'", folder.c_str());
        return false;
    }
    if (picture.empty()) return false;

    // One decode for the picture and both squares.
    return SavePictureWithSquares(picture.data(), picture.size(), JoinPath(folder, "album_art.jpg"),
                                  {{JoinPath(folder, "album_art_thumb.jpg"), 400},
                                   {JoinPath(folder, "album_art_small.jpg"), 200}});
}

}  // namespace ZORVA
