#pragma once
// The tray's private control socket: a Unix socket (0600) in a folder only its
// user can enter (0700). Every connecting peer's user id is checked; another
// user's connection is closed at once. Clients send command lines and receive
// the tray's events as JSON lines.
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ZORVA {

class ControlSocket {
public:
    // The user id of the peer on a connected socket; false when unknown.
    using PeerUid = std::function<bool(int fd, uid_t& uid)>;
    using LineHandler = std::function<void(const std::string& line)>;

    explicit ControlSocket(PeerUid peerUid = nullptr);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Listens on `path`; false with `error` set when the folder or the socket
    // is not safe to use.
    bool Open(const std::string& path, std::string& error);
    void Close();

    int ListenFd() const { return listenFd; }
    std::vector<int> ClientFds() const;
    // Takes one waiting connection; false when it was refused or none came.
    bool Accept();
    // Reads what a client sent and hands over each whole line; false when the
    // client has gone (its descriptor is then closed).
    bool Read(int fd, const LineHandler& handler);
    // One line to every client.
    void Broadcast(const std::string& line);

    static bool SocketPeerUid(int fd, uid_t& uid);

private:
    PeerUid peerUid;
    std::string path;
    int listenFd = -1;
    std::map<int, std::string> clients;  // descriptor -> partial line
};

}  // namespace ZORVA
