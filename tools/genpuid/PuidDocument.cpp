#include "PuidDocument.h"

#include <botan/hash.h>

#include <cstdio>

namespace ZORVA {
namespace genpuid {
namespace {

// Name space of the identifiers this tool makes (a random UUID of our own).
constexpr uint8_t kPuidNamespace[16] = {0x6f, 0x1c, 0x2b, 0x8e, 0x3d, 0x47, 0x4e, 0x0a,
                                        0x9b, 0x52, 0x7a, 0x1d, 0x0c, 0x9e, 0x4f, 0x23};

// Decodes one UTF-8 character at `i`; false for a malformed, overlong or
// surrogate sequence (then `length` is 1, so the byte is skipped).
bool DecodeUtf8(const std::string& text, size_t i, uint32_t& codePoint, size_t& length) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    length = 1;
    if (lead < 0x80) {
        codePoint = lead;
        return true;
    }
    size_t count;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return false;
    }
    if (i + count > text.size()) return false;
    for (size_t k = 1; k < count; ++k) {
        const unsigned char next = byte(i + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    length = count;
    return true;
}

bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

const char kReplacement[] = "\xEF\xBF\xBD";

// The markup around each tag, for working out how much room the tags have.
const char kTitleMarkup[] = "<title></title>\n";
const char kArtistMarkup[] = "<artist><name></name></artist>\n";

std::string Assemble(const std::string& title, const std::string& artist, const std::string& puid) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<genpuid songs=\"1\">\n<track>\n";
    if (!title.empty()) xml += "<title>" + title + "</title>\n";
    if (!artist.empty()) xml += "<artist><name>" + artist + "</name></artist>\n";
    if (!puid.empty()) xml += "<puid-list><puid id=\"" + puid + "\"/></puid-list>\n";
    xml += "</track>\n</genpuid>\n";
    return xml;
}

}  // namespace

std::string MakePuid(int algorithm, const std::vector<uint32_t>& rawFingerprint) {
    if (rawFingerprint.empty()) return "";
    std::unique_ptr<Botan::HashFunction> sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    sha1->update(kPuidNamespace, sizeof kPuidNamespace);
    sha1->update(static_cast<uint8_t>(algorithm));
    // Little-endian words, so the identifier does not depend on the machine.
    for (uint32_t word : rawFingerprint) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                  static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
        sha1->update(bytes, sizeof bytes);
    }
    Botan::secure_vector<uint8_t> digest = sha1->final();
    digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
    digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant

    std::string id;
    char hex[3];
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        id += hex;
    }
    return id;
}

std::string EscapeXmlText(const std::string& text, size_t maxBytes) {
    std::string out;
    std::string piece;
    for (size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        size_t length = 1;
        piece.clear();
        if (!DecodeUtf8(text, i, c, length)) {
            piece = kReplacement;
        } else if (!IsXmlChar(c)) {
            // Control characters have no place in a title; leave them out.
        } else if (c == '&') {
            piece = "&amp;";
        } else if (c == '<') {
            piece = "&lt;";
        } else if (c == '>') {
            piece = "&gt;";
        } else if (c == '\r') {
            piece = "&#13;";  // a literal one would be read back as a line feed
        } else {
            piece.assign(text, i, length);
        }
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
        i += length;
    }
    return out;
}

std::string MakeDocument(const std::string& title, const std::string& artist,
                         const std::string& puid) {
    const std::string fullTitle = EscapeXmlText(title, std::string::npos);
    const std::string fullArtist = EscapeXmlText(artist, std::string::npos);
    std::string xml = Assemble(fullTitle, fullArtist, puid);
    if (xml.size() <= kMaxDocumentBytes) return xml;

    // Share the room left by the markup; a short tag leaves the rest to the other.
    size_t frame = Assemble("", "", puid).size();
    if (!fullTitle.empty()) frame += sizeof kTitleMarkup - 1;
    if (!fullArtist.empty()) frame += sizeof kArtistMarkup - 1;
    const size_t room = frame < kMaxDocumentBytes ? kMaxDocumentBytes - frame : 0;
    size_t titleRoom = room / 2;
    size_t artistRoom = room - titleRoom;
    if (fullTitle.size() < titleRoom) {
        artistRoom = room - fullTitle.size();
    } else if (fullArtist.size() < artistRoom) {
        titleRoom = room - fullArtist.size();
    }
    xml = Assemble(EscapeXmlText(title, titleRoom), EscapeXmlText(artist, artistRoom), puid);
    if (xml.size() > kMaxDocumentBytes) xml = Assemble("", "", puid);
    return xml;
}

}  // namespace genpuid
}  // namespace ZORVA
