#pragma once
// Sends hand-written HTTP request bytes to a loopback port and reads everything
// the server sends until it closes the connection. For tests that need control
// over the exact headers (Host, Origin, odd methods, missing bodies) or need to
// see that a server answered nothing at all.
//
//   RawHttpReply reply = SendRawHttp(port,
//       "GET /zorva/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
//   EXPECT_EQ(200, reply.status);
#include <string>
#include <vector>

namespace ZORVA {
namespace test {

struct RawHttpReply {
    bool connected = false;   // the connection was made
    bool closed = false;      // the server closed it (false: timed out waiting)
    std::string bytes;        // everything received
    int status = 0;           // from the status line; 0 when there was none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;         // after the blank line

    // First header of that name (case-insensitive); "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// With `endRequest` the client closes its sending side after the request (the
// server then sees the end of the body at once).
RawHttpReply SendRawHttp(int port, const std::string& request, int timeoutMs = 10000, bool endRequest = false);

// A connection that stays open until the object goes: for tests of clients
// that send part of a request and then nothing.
class HeldConnection {
public:
    HeldConnection(int port, const std::string& bytes);
    ~HeldConnection();
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;
    bool Connected() const { return fd_ >= 0; }
    // More of the request (a client that trickles); false once the server has
    // gone.
    bool Send(const std::string& bytes);
    // Everything the server has sent so far, without waiting; `closed` tells
    // whether it has also closed the connection.
    std::string Received(bool* closed = nullptr);

private:
    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

// A GET request for `target` with "Host: 127.0.0.1:<port>" and the extra header
// lines given (each "Name: value").
std::string MakeGetRequest(int port, const std::string& target, const std::vector<std::string>& headers = {});
// A POST request of `body` (as JSON) for `target`, with Host and Content-Length.
std::string MakePostRequest(int port, const std::string& target, const std::string& body);

}  // namespace test
}  // namespace ZORVA
