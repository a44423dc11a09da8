/*
 * Turns a path into a lower-cased extension and maps that to a concrete TagLib file object,
 * judging by the name alone and not the contents.
 */
#include "library/readers/AudioFileTypeResolver.h"

#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>

#include <cctype>
#include <string>

namespace ZORVA {

namespace {

// The last element's text from its last "." on, lower-cased; "" without a dot.
std::string LowerExtension(const char* fileName) {
    // A null name becomes "", which has no dot and so matches no type.
    const std::string name = fileName ? fileName : "";
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder: in "/a.b/song" the dot is at 2 and the
    // slash at 4, giving "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = name.substr(dot);
    // tolower is undefined for negative values, which bytes of a UTF-8 name can be where char is
    // signed.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

TagLib::File* AudioFileTypeResolver::createFile(TagLib::FileName fileName, bool readAudioProperties,
                                                TagLib::AudioProperties::ReadStyle audioPropertiesStyle) const {
    const std::string ext = LowerExtension(fileName);
    if (ext == ".mp3") return new TagLib::MPEG::File(fileName, readAudioProperties, audioPropertiesStyle);
    if (ext == ".m4a" || ext == ".m4p") return new TagLib::MP4::File(fileName, readAudioProperties, audioPropertiesStyle);
    return nullptr;
}

}  // namespace ZORVA
