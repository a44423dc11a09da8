#pragma once
// Addresses of the online thumbnail service and the download manager's
// completion hook for images. The service answers full images and ready-made
// thumbnails of a remote image named in its "src" query parameter; its base
// address (an http URL ending in "/") is the setting kThumbnailServiceUrlKey.
// Without one, images and thumbnails are fetched from their sources as they
// are.
#include <string>

namespace ZORVA {

class DownloadTask;

// The program whose cache folders hold downloaded images and thumbnails.
extern const char* const kMediaServerAppName;        // "ZMediaServer"
extern const char* const kThumbnailServiceUrlKey;    // "Media/ThumbnailServiceUrl"

// The configured base address; "" when none is set.
std::string GetThumbnailServiceUrl();

// True for an "http://" or "https://" URL (scheme in any case): the only
// sources that are ever downloaded.
bool IsWebSource(const std::string& source);

// The address of a thumbnail of a web image: BASE?[square=1&]width=W&
// [height=H&]src=<source, percent-encoded>. An empty source, one that is no
// web URL and one that already points at the service come back unchanged.
std::string MakeOnlineThumbnailUrl(const std::string& source, int width, int height, bool square);
// The address of the full image through the service: BASE?width=auto&src=...
// with the same pass-through cases.
std::string MakeOnlineImageUrl(const std::string& source);
// The image source a MakeOnlineImageUrl address was made from; false for any
// other URL.
bool GetSourceOfOnlineImageUrl(const std::string& url, std::string& source);

// The download manager's completion callback (userData: the MediaManager).
// A finished download of an image stamps its download_date; a failed one is
// queued again once. Tasks of other files are passed over.
void HandleDownloadCallback(const DownloadTask* task, void* userData);

}  // namespace ZORVA
