/*
 * Finds the user behind the far end of a TCP connection on this machine. FindSocketPeerUid brings
 * both addresses into one 16-byte form, asks the kernel for that one socket and, when this yields
 * nothing, searches the IPv4 and then the IPv6 table. Both routes accept a socket only when the
 * addresses and ports of both its ends match. `uid` is written only on a match, so it keeps the
 * caller's value when the answer is false.
 */
#include "platform/SocketPeer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ZORVA {
namespace {

using Address = std::array<unsigned char, 16>;  // IPv6 form; IPv4 as ::ffff:a.b.c.d

bool ParseAddress(const std::string& text, Address& out) {
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        out.fill(0);
        out[10] = 0xff;
        out[11] = 0xff;
        std::memcpy(out.data() + 12, &v4, 4);
        return true;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        std::memcpy(out.data(), &v6, 16);
        return true;
    }
    return false;
}

// "0100007F:1F90" (tcp) or 32 hex digits and a port (tcp6). The table prints
// each 32-bit word of the address in the kernel's (host) byte order.
bool ParseTableEndpoint(const std::string& text, Address& address, int& port) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string hex = text.substr(0, colon);
    if (hex.size() != 8 && hex.size() != 32) return false;
    unsigned char bytes[16] = {};
    const size_t words = hex.size() / 8;
    for (size_t w = 0; w < words; ++w) {
        char* end = nullptr;
        const std::string part = hex.substr(w * 8, 8);
        // On a little-endian host "0100007F" becomes the number 0x0100007F, whose bytes in memory
        // are 7f 00 00 01, that is 127.0.0.1. A big-endian host prints the word the other way
        // round, and the same copy still gives network order.
        const uint32_t value = static_cast<uint32_t>(std::strtoul(part.c_str(), &end, 16));
        if (end == nullptr || *end != '\0') return false;
        std::memcpy(bytes + w * 4, &value, 4);  // back to network order on this host
    }
    if (words == 1) {
        address.fill(0);
        address[10] = 0xff;
        address[11] = 0xff;
        std::memcpy(address.data() + 12, bytes, 4);
    } else {
        std::memcpy(address.data(), bytes, 16);
    }
    char* end = nullptr;
    // The port is printed as a plain hex number, so unlike the address it needs no byte-order
    // step: "1F90" is 8080.
    const long value = std::strtol(text.c_str() + colon + 1, &end, 16);
    if (end == nullptr || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

bool FindInTable(const char* table, const Address& peer, int peerPort, const Address& local, int localPort,
                 unsigned& uid) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // header
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        // The two queue sizes are joined by a colon and so are the timer's two values, so each
        // pair is one field and the owner is the eighth. A table that cannot be opened yields no
        // lines and ends in false.
        std::string slot, localEnd, remoteEnd, state, queues, timer, retransmits, owner;
        if (!(fields >> slot >> localEnd >> remoteEnd >> state >> queues >> timer >> retransmits >> owner)) continue;
        Address a, b;
        int aPort = 0, bPort = 0;
        if (!ParseTableEndpoint(localEnd, a, aPort) || aPort != peerPort || a != peer) continue;
        // The peer's end alone does not settle it, since one address and port can have connections
        // to several remote ends. Our own socket is listed too, with the ends swapped, and fails
        // the test above.
        if (!ParseTableEndpoint(remoteEnd, b, bPort) || bPort != localPort || b != local) continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(owner.c_str(), &end, 10);
        if (end == nullptr || *end != '\0') continue;
        uid = static_cast<unsigned>(value);
        return true;
    }
    return false;
}

bool IsV4Mapped(const Address& a) {
    for (int i = 0; i < 10; ++i)
        if (a[i] != 0) return false;
    return a[10] == 0xff && a[11] == 0xff;
}

// All four words are cleared first because an IPv4 address fills only the first. The bytes are
// copied as they are, already in network order.
void FillDiagAddress(const Address& a, bool v4, __be32 out[4]) {
    std::memset(out, 0, 4 * sizeof(__be32));
    if (v4)
        std::memcpy(out, a.data() + 12, 4);
    else
        std::memcpy(out, a.data(), 16);
}

// Asks the kernel for exactly one socket through sock_diag: one small netlink
// exchange per request, where the tables list every socket of the machine.
// False when the socket is not found or netlink is not available.
bool FindByNetlink(const Address& peer, int peerPort, const Address& local, int localPort, unsigned& uid) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    // Limits the wait for a reply to one second, after which the caller goes on to the tables.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

    // IPv4 is asked for only when both ends are mapped addresses; a pair such as "::1" and "::1"
    // is asked for as IPv6 with all 16 bytes.
    const bool v4 = IsV4Mapped(peer) && IsV4Mapped(local);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without a dump flag this is a look-up of the one socket named by the id below, not a
    // listing.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = v4 ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    // The id describes the socket as its owner sees it, so the peer is the source and we are the
    // destination. Ports go in network order.
    message.request.id.idiag_sport = htons(static_cast<uint16_t>(peerPort));
    message.request.id.idiag_dport = htons(static_cast<uint16_t>(localPort));
    FillDiagAddress(peer, v4, message.request.id.idiag_src);
    FillDiagAddress(local, v4, message.request.id.idiag_dst);
    // The socket's cookie is not known here; this value in both words tells the kernel not to
    // compare it.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    // The port id stays 0, which addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) ==
        static_cast<ssize_t>(sizeof(message))) {
        // Aligned because the bytes are read in place as netlink headers.
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t length = ::recv(fd, buffer, sizeof(buffer), 0);
        if (length > 0) {
            int remaining = static_cast<int>(length);
            for (const nlmsghdr* reply = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(reply, remaining);
                 reply = NLMSG_NEXT(reply, remaining)) {
                if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY) break;  // NLMSG_ERROR: no such socket
                // The message must be long enough for the whole inet_diag_msg before its fields
                // are read.
                if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
                const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
                // The kernel's look-up falls back to a listening socket on the
                // port; only the connected socket with both ends ours counts.
                const inet_diag_sockid& id = diag->id;
                // Reply and request both hold network order, so they compare without conversion.
                // For IPv4 only the first word carries an address, hence 4 bytes.
                if (id.idiag_sport != message.request.id.idiag_sport ||
                    id.idiag_dport != message.request.id.idiag_dport ||
                    std::memcmp(id.idiag_src, message.request.id.idiag_src, v4 ? 4 : 16) != 0 ||
                    std::memcmp(id.idiag_dst, message.request.id.idiag_dst, v4 ? 4 : 16) != 0)
                    break;
                uid = diag->idiag_uid;
                found = true;
                break;
            }
        }
    }
    ::close(fd);
    return found;
}

}  // namespace

bool FindSocketPeerUid(const std::string& peerAddress, int peerPort, const std::string& localAddress,
                       int localPort, unsigned& uid) {
    Address peer, local;
    // Text that is neither IPv4 nor IPv6 ends the search before any socket or table is opened.
    if (!ParseAddress(peerAddress, peer) || !ParseAddress(localAddress, local)) return false;
    if (FindByNetlink(peer, peerPort, local, localPort, uid)) return true;
    // The second table matters for IPv4 too: a peer that connects through an IPv6 socket is listed
    // there with mapped addresses, which equal the form ParseAddress builds.
    return FindInTable("/proc/net/tcp", peer, peerPort, local, localPort, uid) ||
           FindInTable("/proc/net/tcp6", peer, peerPort, local, localPort, uid);
}

}  // namespace ZORVA
