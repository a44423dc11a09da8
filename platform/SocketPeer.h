#pragma once
// Who is at the other end of a loopback TCP connection. The kernel names the
// owner of every socket; the peer's socket is the one whose local end is the
// peer's address and port and whose remote end is our own. It is asked for
// through sock_diag (one socket), else found in /proc/net/tcp and tcp6.
#include <string>

namespace ZORVA {

// The user id owning the socket at `peerAddress`:`peerPort` (dotted IPv4 or
// IPv6 text) that is connected to `localAddress`:`localPort`. False when no
// such socket is listed (or the tables cannot be read).
bool FindSocketPeerUid(const std::string& peerAddress, int peerPort, const std::string& localAddress,
                       int localPort, unsigned& uid);

}  // namespace ZORVA
