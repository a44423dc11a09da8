#include "tray/ControlSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Logger.h"

namespace ZORVA {

namespace {

constexpr size_t kMaxLineBytes = 4096;

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ControlSocket::ControlSocket(PeerUid uidOfPeer) : peerUid(std::move(uidOfPeer)) {
    if (!peerUid) peerUid = &ControlSocket::SocketPeerUid;
}

ControlSocket::~ControlSocket() { Close(); }

bool ControlSocket::SocketPeerUid(int fd, uid_t& uid) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    uid = credentials.uid;
    return true;
}

bool ControlSocket::Open(const std::string& socketPath, std::string& error) {
    Close();
    sockaddr_un address{};
    if (socketPath.empty() || socketPath.size() >= sizeof(address.sun_path)) {
        error = "control socket path empty or too long";
        return false;
    }
    const std::string folder = ParentFolder(socketPath);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT || ::mkdir(folder.c_str(), 0700) != 0 || ::lstat(folder.c_str(), &status) != 0) {
            error = "cannot create the folder " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
        error = "the folder " + folder + " must be a folder of this user closed to others (0700)";
        return false;
    }
    if (::lstat(socketPath.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode) || status.st_uid != ::getuid() || ::unlink(socketPath.c_str()) != 0) {
            error = socketPath + " exists and is not an old socket of this user";
            return false;
        }
    }
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const mode_t previous = ::umask(077);
    const int bound = ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::umask(previous);
    if (bound != 0 || ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listenFd, 8) != 0) {
        error = socketPath + ": " + std::strerror(errno);
        Close();
        return false;
    }
    path = socketPath;
    return true;
}

void ControlSocket::Close() {
    for (auto& client : clients) ::close(client.first);
    clients.clear();
    if (listenFd >= 0) {
        ::close(listenFd);
        listenFd = -1;
        ::unlink(path.c_str());
    }
    path.clear();
}

std::vector<int> ControlSocket::ClientFds() const {
    std::vector<int> fds;
    for (const auto& client : clients) fds.push_back(client.first);
    return fds;
}

bool ControlSocket::Accept() {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return false;
    uid_t uid = 0;
    if (!peerUid(fd, uid) || uid != ::getuid()) {
        Logger::Instance().Log(LogLevelWarn, "[ZMediaServerUI] Refused a control connection of user %ld",
                               static_cast<long>(uid));
        ::close(fd);
        return false;
    }
    clients[fd] = std::string();
    return true;
}

bool ControlSocket::Read(int fd, const LineHandler& handler) {
    auto client = clients.find(fd);
    if (client == clients.end()) return false;
    char buffer[1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count > 0) {
            client->second.append(buffer, static_cast<size_t>(count));
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (count < 0 && errno == EINTR) continue;
        // Closed by the peer, or broken.
        ::close(fd);
        clients.erase(client);
        return false;
    }
    std::string& pending = client->second;
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        handler(line);
        // The handler may have closed the socket (exit).
        if (clients.find(fd) == clients.end()) return false;
        client = clients.find(fd);
    }
    if (client->second.size() > kMaxLineBytes) {
        ::close(fd);
        clients.erase(client);
        return false;
    }
    return true;
}

void ControlSocket::Broadcast(const std::string& line) {
    const std::string text = line + "\n";
    for (auto it = clients.begin(); it != clients.end();) {
        // Lines are small; a client that cannot take one is dropped.
        const ssize_t written = ::send(it->first, text.data(), text.size(), MSG_NOSIGNAL);
        if (written != static_cast<ssize_t>(text.size())) {
            ::close(it->first);
            it = clients.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace ZORVA
