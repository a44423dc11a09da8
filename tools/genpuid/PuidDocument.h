#pragma once
// The identifier derived from a fingerprint, and the XML answer the server reads:
//   <genpuid songs="1"><track><title>..</title><artist><name>..</name></artist>
//   <puid-list><puid id=".."/></puid-list></track></genpuid>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZORVA {
namespace genpuid {

// Readers take only this many bytes of the answer.
constexpr size_t kMaxDocumentBytes = 1024;

// A name-based (version 5) UUID over the algorithm and the raw fingerprint, so
// the same audio always gives the same identifier. Empty for an empty fingerprint.
std::string MakePuid(int algorithm, const std::vector<uint32_t>& rawFingerprint);

// Text made safe for XML character data: invalid UTF-8 becomes U+FFFD,
// characters XML cannot carry are dropped, markup characters become
// references. Stops before the escaped result would exceed `maxBytes`, never
// inside a character or a reference.
std::string EscapeXmlText(const std::string& text, size_t maxBytes);

// The whole answer, at most kMaxDocumentBytes long: the tags are shortened
// when they do not fit. An empty title, artist or puid leaves its element out.
std::string MakeDocument(const std::string& title, const std::string& artist,
                         const std::string& puid);

}  // namespace genpuid
}  // namespace ZORVA
