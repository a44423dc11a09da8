#include "tray/ControlSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "Logger.h"

namespace ZORVA {

namespace {

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a process listens on the socket at `path`: a connection is taken,
// or would be once its queue has room. Only a refused connection (nobody
// listens) or a missing file makes the socket a leftover.
bool SomeoneListens(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int error = errno;
    ::close(probe);
    return rc == 0 || (error != ECONNREFUSED && error != ENOENT);
}

}  // namespace

ControlSocket::ControlSocket(PeerUid uidOfPeer, std::chrono::milliseconds silent)
    : peerUid(std::move(uidOfPeer)), silentLimit(silent) {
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
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Two trays started together: the lock decides which one serves the
    // socket; the one that lost never touches it.
    const std::string lockPath = socketPath + ".lock";
    lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        error = "cannot open " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0 || SomeoneListens(address)) {
        error = "another tray controller serves " + socketPath;
        Close();
        return false;
    }
    if (::lstat(socketPath.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode) || status.st_uid != ::getuid() || ::unlink(socketPath.c_str()) != 0) {
            error = socketPath + " exists and is not an old socket of this user";
            Close();
            return false;
        }
    }
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        Close();
        return false;
    }
    const mode_t previous = ::umask(077);
    const int bound = ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::umask(previous);
    if (bound != 0) {
        error = socketPath + ": " + std::strerror(errno);
        Close();
        return false;
    }
    path = socketPath;
    if (::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listenFd, 8) != 0) {
        error = socketPath + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

void ControlSocket::Close() {
    for (auto& client : clients) ::close(client.first);
    clients.clear();
    replyTo = -1;
    if (listenFd >= 0) {
        ::close(listenFd);
        listenFd = -1;
        // Only a socket this object bound is removed.
        if (!path.empty()) ::unlink(path.c_str());
    }
    path.clear();
    if (lockFd >= 0) {
        ::close(lockFd);
        lockFd = -1;
    }
}

std::vector<int> ControlSocket::ClientFds() const {
    std::vector<int> fds;
    for (const auto& client : clients) fds.push_back(client.first);
    return fds;
}

std::chrono::milliseconds ControlSocket::AcceptPause() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(acceptAgain - Clock::now());
    // Rounded up, so that a loop that sleeps this long finds the pause over.
    return left.count() > 0 ? left + std::chrono::milliseconds(1) : std::chrono::milliseconds(0);
}

bool ControlSocket::Accept() {
    if (listenFd < 0 || AcceptPause().count() > 0) return false;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The connection stays queued; trying again at once would only spin.
            Logger::Instance().Log(LogLevelWarn, "[ZMediaServerUI] Cannot take a control connection: %s",
                                   std::strerror(errno));
            acceptAgain = Clock::now() + kAcceptPause;
        }
        return false;
    }
    uid_t uid = 0;
    if (!peerUid(fd, uid) || uid != ::getuid()) {
        Logger::Instance().Log(LogLevelWarn, "[ZMediaServerUI] Refused a control connection of user %ld",
                               static_cast<long>(uid));
        ::close(fd);
        return false;
    }
    if (clients.size() >= kMaxClients) {
        // Room is made at the expense of a client that never said anything:
        // it is idle or hostile, and the newcomer may be the person.
        auto silent = clients.end();
        for (auto it = clients.begin(); it != clients.end(); ++it) {
            if (!it->second.heard && (silent == clients.end() || it->second.connected < silent->second.connected))
                silent = it;
        }
        if (silent != clients.end()) Drop(silent->first, "it sent nothing and a new client needs its place");
    }
    if (clients.size() >= kMaxClients) {
        Logger::Instance().Log(LogLevelWarn, "[ZMediaServerUI] Refused a control connection: %zu clients already",
                               clients.size());
        ::close(fd);
        return false;
    }
    clients[fd] = Client();
    return true;
}

void ControlSocket::DropSilent() {
    const Clock::time_point now = Clock::now();
    std::vector<int> silent;
    for (const auto& client : clients) {
        if (client.second.heard || now - client.second.connected < silentLimit) continue;
        // What arrived but was not read yet counts: its line is served next.
        char byte;
        if (::recv(client.first, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) continue;
        silent.push_back(client.first);
    }
    for (int fd : silent) Drop(fd, "it sent nothing");
}

std::chrono::milliseconds ControlSocket::UntilSilentDue() const {
    bool any = false;
    Clock::time_point due{};
    for (const auto& client : clients) {
        if (client.second.heard) continue;
        const Clock::time_point at = client.second.connected + silentLimit;
        if (!any || at < due) due = at;
        any = true;
    }
    if (!any) return std::chrono::milliseconds(-1);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
    // Rounded up, so that a loop that sleeps this long finds the client due.
    return left.count() > 0 ? left + std::chrono::milliseconds(1) : std::chrono::milliseconds(0);
}

void ControlSocket::Drop(int fd, const char* why) {
    if (why != nullptr) Logger::Instance().Log(LogLevelWarn, "[ZMediaServerUI] Dropped a control client: %s", why);
    ::close(fd);
    clients.erase(fd);
    if (replyTo == fd) replyTo = -1;
}

bool ControlSocket::Read(int fd, const LineHandler& handler) {
    auto client = clients.find(fd);
    if (client == clients.end()) return false;
    std::string& pending = client->second.pending;
    char buffer[4096];
    size_t taken = 0;
    while (taken < kReadBudgetBytes) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count > 0) {
            client->second.heard = true;
            pending.append(buffer, static_cast<size_t>(count));
            taken += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (count < 0 && errno == EINTR) continue;
        // Closed by the peer, or broken. Its last whole lines still count.
        if (count < 0 || pending.find('\n') == std::string::npos) {
            Drop(fd, nullptr);
            return false;
        }
        break;
    }

    // Refill the client's allowance of lines for the time that passed.
    Client& state = client->second;
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - state.lastRefill).count();
    state.lineAllowance = std::min<double>(kLineBurst, state.lineAllowance + seconds * kLinesPerSecond);
    state.lastRefill = now;

    // Lines are cut by position and the handled part removed once, so that a
    // long burst costs time in proportion to its length.
    size_t start = 0;
    size_t end;
    while ((end = pending.find('\n', start)) != std::string::npos) {
        if (state.lineAllowance < 1) {
            Drop(fd, "it sends lines faster than they are served");
            return false;
        }
        state.lineAllowance -= 1;
        std::string line = pending.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        replyTo = fd;
        handler(line);
        replyTo = -1;
        // The handler may have closed the socket (exit), or the client was
        // dropped while it was answered.
        client = clients.find(fd);
        if (client == clients.end()) return false;
    }
    pending.erase(0, start);
    if (pending.size() > kMaxLineBytes) {
        Drop(fd, "its line is too long");
        return false;
    }
    return true;
}

bool ControlSocket::SendTo(int fd, const std::string& text) {
    // Lines are small: a client that cannot take one does not read its answers.
    const ssize_t written = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return written == static_cast<ssize_t>(text.size());
}

void ControlSocket::Reply(const std::string& line) {
    if (replyTo < 0) return;
    if (!SendTo(replyTo, line + "\n")) Drop(replyTo, "it does not read its answers");
}

void ControlSocket::Broadcast(const std::string& line) {
    const std::string text = line + "\n";
    std::vector<int> failed;
    for (const auto& client : clients) {
        if (!SendTo(client.first, text)) failed.push_back(client.first);
    }
    for (int fd : failed) Drop(fd, "it does not read its events");
}

}  // namespace ZORVA
