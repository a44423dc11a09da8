#pragma once
// Where a picture of the movie may come from. Picture addresses reach the
// movie from the library, from online replies (posters, profile pictures)
// and from the social feed, so they are outside data: a loopback address is
// a request to a local service (the media server's Controller changes the
// library on a GET), a path names any file the user can read, a FIFO or a
// device blocks its reader. A picture comes only from
// - https on another machine;
// - the media server's own picture addresses: http on a loopback host at
//   the port of its configuration, a path under its cache ("/cache/...");
// - a regular file inside the media server's or the front-end's cache
//   folders, or a photo of the library the server handed out.
#include <string>
#include <vector>

namespace ZORVA {

class PictureRules {
public:
    enum Source { kRefused, kLocalFile, kWeb };

    // The media server's configured port and the cache folders of this
    // user's data home.
    static PictureRules ForThisUser();
    PictureRules(int serverPort, std::vector<std::string> folders);

    // What `address` is. A local file gives its resolved path in `target`;
    // a refusal says why in `reason`.
    Source Judge(const std::string& address, std::string& target, std::string& reason) const;
    // A request about to be sent to `ip`:`port` for `url` (the first one or a
    // redirect): only an address Judge lets through, and a loopback or
    // unspecified peer only as the media server (a name that resolves to
    // this machine is not one).
    bool MayConnect(const std::string& url, const std::string& ip, int port) const;

    int ServerPort() const { return serverPort_; }
    const std::vector<std::string>& Folders() const { return folders_; }

    // A photo of the library: the media server lists it with its path as its
    // picture. Any thread; the paths live as long as the process.
    static void AllowLibraryFile(const std::string& path);

private:
    Source JudgeWeb(const std::string& address, std::string& reason) const;
    Source JudgeFile(const std::string& address, std::string& target, std::string& reason) const;

    int serverPort_ = 0;
    std::vector<std::string> folders_;
};

// Peers that are this machine: 127.0.0.0/8, ::1, their IPv4-mapped forms,
// 0.0.0.0 and ::.
bool IsLocalPeerAddress(const std::string& ip);

}  // namespace ZORVA
