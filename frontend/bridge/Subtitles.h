#pragma once
// The subtitle lines of one piece of media, read from a SubRip (".srt") file.
// The text is handed on as UTF-8: UTF-8 files (with or without a byte-order
// mark) as they are, UTF-16 files with a byte-order mark converted, and any
// other bytes read as Windows-1252.
#include <cstdint>
#include <string>
#include <vector>

namespace ZORVA {

struct SubtitleEntry {
    std::string text;  // the entry's lines joined by "<br>"
    uint32_t startMs = 0;
    uint32_t endMs = 0;
};

class Subtitles {
public:
    Subtitles() = default;

    void Clear();
    // Clears, then reads the file; true when it was read to its end without a
    // parse error (the entries read before an error stay).
    bool Load(const std::string& path);
    // Parses SubRip text (already UTF-8).
    bool ParseSrt(const std::string& text);

    const std::vector<SubtitleEntry>& Entries() const { return entries; }

    // The file's bytes as UTF-8 text.
    static std::string DecodeText(const std::string& bytes);

private:
    std::vector<SubtitleEntry> entries;
};

}  // namespace ZORVA
