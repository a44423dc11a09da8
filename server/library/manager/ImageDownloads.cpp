/*
 * Turns image sources into addresses of the configured thumbnail service and back, and records in
 * the image cache how image downloads ended. The service setting is read again at each conversion,
 * so an address is recognised only while the base it was built with is still configured. The
 * download callback relies on the way back: a task brings only its URL, which leads to the cached
 * image either directly or through the source decoded from it.
 */
#include "library/manager/ImageDownloads.h"

#include <string>

#include "ConfigManager.h"
#include "Logger.h"
#include "Utils.h"
#include "ZNetwork/DownloadTask.h"
#include "library/manager/MediaManager.h"

namespace ZORVA {

const char* const kMediaServerAppName = "ZMediaServer";
const char* const kThumbnailServiceUrlKey = "Media/ThumbnailServiceUrl";

namespace {

// Used for building and for recognising an address, so the two cannot drift apart. The source has
// to stay last, because everything behind this prefix is decoded as the source.
const char kImageQuery[] = "?width=auto&src=";

bool StartsWith(const std::string& text, const std::string& prefix) {
    // compare stops at the end of the text, so a text shorter than the prefix is simply unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The prefix must be given in lower case, as only the text's ASCII letters are folded.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A source the service cannot or need not fetch is used as it is.
bool PassesThrough(const std::string& source, const std::string& base) {
    return base.empty() || !IsWebSource(source) || StartsWith(source, base);
}

// Everything but the unreserved characters is escaped, so that "&", "#" or
// "?" in a source stay part of the "src" value.
std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned, because a byte above 127 in a signed char would give a negative index into kHex.
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high half comes first: "&" is 0x26 and becomes "%26". A UTF-8 character of
            // several bytes is escaped byte by byte.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The counterpart of PercentEncode: a "+" stays a plus sign, since a space is written as "%20". On
// failure, out holds what was decoded up to that point.
bool PercentDecode(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie within the text. In "a%4" the sign is at index 1, and 1 + 2 reaches
        // the size of 3, so the text is refused.
        if (i + 2 >= text.size()) return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Found by the task's URL, or by the source a service address names.
bool FindImageOfTask(ImageCache& cache, const std::string& url, ImageInfo& image) {
    if (cache.FindImageBySource(url, image)) return true;
    std::string source;
    return GetSourceOfOnlineImageUrl(url, source) && cache.FindImageBySource(source, image);
}

}  // namespace

std::string GetThumbnailServiceUrl() {
    return ConfigManager::Instance().GetString(kThumbnailServiceUrlKey, "");
}

bool IsWebSource(const std::string& source) {
    return StartsWithNoCase(source, "http://") || StartsWithNoCase(source, "https://");
}

std::string MakeOnlineThumbnailUrl(const std::string& source, int width, int height, bool square) {
    const std::string base = GetThumbnailServiceUrl();
    if (source.empty() || PassesThrough(source, base)) return source;
    std::string url = base + "?";
    if (square) url += "square=1&";
    url += "width=" + std::to_string(width) + "&";
    // A height of 0 or less is left out, so width 300 with height 0 gives "width=300&src=..." and
    // names no height to the service.
    if (height > 0) url += "height=" + std::to_string(height) + "&";
    return url + "src=" + PercentEncode(source);
}

std::string MakeOnlineImageUrl(const std::string& source) {
    const std::string base = GetThumbnailServiceUrl();
    if (source.empty() || PassesThrough(source, base)) return source;
    return base + kImageQuery + PercentEncode(source);
}

bool GetSourceOfOnlineImageUrl(const std::string& url, std::string& source) {
    const std::string base = GetThumbnailServiceUrl();
    if (base.empty()) return false;
    const std::string prefix = base + kImageQuery;
    // Thumbnail addresses fail here, as their query starts with "square=1" or a numeric width
    // instead of "width=auto".
    if (!StartsWith(url, prefix)) return false;
    return PercentDecode(url.substr(prefix.size()), source) && !source.empty();
}

void HandleDownloadCallback(const DownloadTask* task, void* userData) {
    // The cast cannot be checked, so the callback must be registered with a MediaManager pointer
    // and nothing else.
    auto* manager = static_cast<MediaManager*>(userData);
    if (task == nullptr || manager == nullptr) return;
    Logger& log = Logger::Instance();
    ImageCache& cache = manager->GetImageCache();
    ImageInfo image;
    switch (task->iStatus) {
        case kDownloadCompleted:
            log.Log(1, "[HandleDownloadCallback] download completed! taskId: %d", task->iTaskId);
            if (!FindImageOfTask(cache, task->iUrl, image)) return;
            // The image is a copy of the cached record, so the stamp takes effect only through
            // UpdateImage, which writes the row as well.
            image.download_date = std::to_string(Now());
            if (!cache.UpdateImage(image)) {
                log.Log(1, "Error: cannot update image!\n%s", image.ToJsonObject().AsString().c_str());
            }
            return;
        case kDownloadFailed:
            if (!FindImageOfTask(cache, task->iUrl, image)) return;
            // Without the query, which may carry a token.
            log.Log(1, "Error downloading image %s!", image.source.substr(0, image.source.find('?')).c_str());
            log.Log(3, "Retry downloading ...");
            // A URL the download manager knows is answered with its earlier
            // task, so this never loops on a source that keeps failing.
            if (manager->DownloadImage(image, 100)) {
                // Takes back an earlier stamp, so the image does not count as downloaded until a
                // completed task sets a new one.
                image.download_date = "";
                if (!cache.UpdateImage(image)) {
                    log.Log(1, "Error: cannot update image!\n%s", image.ToJsonObject().AsString().c_str());
                }
            }
            return;
        default:
            log.Log(1, "[HandleDownloadCallback] Get download event: %d", task->iStatus);
            return;
    }
}

}  // namespace ZORVA
