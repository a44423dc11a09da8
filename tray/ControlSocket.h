#pragma once
// The tray's private control socket: a Unix socket (0600) in a folder only its
// user can enter (0700). Every connecting peer's user id is checked; another
// user's connection is closed at once. Clients send command lines and receive
// the tray's events as JSON lines.
//
// A careless or hostile local client must not take the tray down: clients are
// few, their lines bounded, and a client that sends lines faster than any
// person drives a tray, or does not read its answers, is dropped. A client
// that has sent nothing a few seconds after connecting is dropped too, and
// when the table is full a newcomer takes the place of the oldest such silent
// client, so that connections left idle never lock out a person's commands. A
// socket that another tray still serves is never taken over.
#include <sys/types.h>

#include <chrono>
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
    using Clock = std::chrono::steady_clock;

    static constexpr size_t kMaxClients = 16;
    static constexpr size_t kMaxLineBytes = 4096;
    // Taken from one client per Read, so that one client cannot hold the loop.
    static constexpr size_t kReadBudgetBytes = 64 * 1024;
    // Lines a client may send at once, and per second after that.
    static constexpr int kLineBurst = 200;
    static constexpr int kLinesPerSecond = 100;
    // The wait before the next accept after the system refused one (out of
    // descriptors or memory).
    static constexpr std::chrono::milliseconds kAcceptPause{500};
    // How long a new client may stay silent before it is dropped.
    static constexpr std::chrono::milliseconds kSilentLimit{5000};

    explicit ControlSocket(PeerUid peerUid = nullptr, std::chrono::milliseconds silentLimit = kSilentLimit);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Listens on `path`; false with `error` set when the folder or the socket
    // is not safe to use, or when another tray serves the socket.
    bool Open(const std::string& path, std::string& error);
    void Close();

    int ListenFd() const { return listenFd; }
    std::vector<int> ClientFds() const;
    // How long the listening socket is to be left alone after the system
    // refused a connection; zero when it can be watched now.
    std::chrono::milliseconds AcceptPause() const;
    // Takes one waiting connection; false when it was refused or none came.
    bool Accept();
    // Drops the clients that stayed silent past the limit.
    void DropSilent();
    // The time until the next silent client is due to be dropped; negative
    // when no client is silent.
    std::chrono::milliseconds UntilSilentDue() const;
    // Reads what a client sent and hands over each whole line; false when the
    // client has gone or was dropped (its descriptor is then closed).
    bool Read(int fd, const LineHandler& handler);
    // One line to the client whose line is being handled (nobody outside a
    // handler).
    void Reply(const std::string& line);
    // One line to every client.
    void Broadcast(const std::string& line);

    static bool SocketPeerUid(int fd, uid_t& uid);

private:
    struct Client {
        std::string pending;  // a partial line
        Clock::time_point connected = Clock::now();
        bool heard = false;  // it sent something
        double lineAllowance = kLineBurst;
        Clock::time_point lastRefill = Clock::now();
    };

    bool SendTo(int fd, const std::string& text);
    void Drop(int fd, const char* why);

    PeerUid peerUid;
    std::chrono::milliseconds silentLimit;
    std::string path;
    int listenFd = -1;
    int lockFd = -1;
    std::map<int, Client> clients;
    int replyTo = -1;
    Clock::time_point acceptAgain{};
};

}  // namespace ZORVA
