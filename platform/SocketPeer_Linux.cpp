#include "platform/SocketPeer.h"

#include <arpa/inet.h>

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
        std::string slot, localEnd, remoteEnd, state, queues, timer, retransmits, owner;
        if (!(fields >> slot >> localEnd >> remoteEnd >> state >> queues >> timer >> retransmits >> owner)) continue;
        Address a, b;
        int aPort = 0, bPort = 0;
        if (!ParseTableEndpoint(localEnd, a, aPort) || aPort != peerPort || a != peer) continue;
        if (!ParseTableEndpoint(remoteEnd, b, bPort) || bPort != localPort || b != local) continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(owner.c_str(), &end, 10);
        if (end == nullptr || *end != '\0') continue;
        uid = static_cast<unsigned>(value);
        return true;
    }
    return false;
}

}  // namespace

bool FindSocketPeerUid(const std::string& peerAddress, int peerPort, const std::string& localAddress,
                       int localPort, unsigned& uid) {
    Address peer, local;
    if (!ParseAddress(peerAddress, peer) || !ParseAddress(localAddress, local)) return false;
    return FindInTable("/proc/net/tcp", peer, peerPort, local, localPort, uid) ||
           FindInTable("/proc/net/tcp6", peer, peerPort, local, localPort, uid);
}

}  // namespace ZORVA
