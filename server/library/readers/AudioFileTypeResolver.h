#pragma once
// Chooses the TagLib file class by the file name's extension, compared in lower
// case, so that "Song.MP3" opens like "song.mp3".
#include <taglib/fileref.h>

namespace ZORVA {

class AudioFileTypeResolver : public TagLib::FileRef::FileTypeResolver {
public:
    // A new MPEG file for ".mp3", a new MP4 file for ".m4a" and ".m4p"; null for
    // anything else, so that TagLib's own choice applies. The caller owns it.
    TagLib::File* createFile(TagLib::FileName fileName, bool readAudioProperties = true,
                             TagLib::AudioProperties::ReadStyle audioPropertiesStyle =
                                 TagLib::AudioProperties::Average) const override;
};

}  // namespace ZORVA
