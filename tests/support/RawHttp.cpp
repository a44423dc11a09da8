/*
 * Speaks HTTP over plain IPv4 loopback sockets, building requests as text and taking replies apart
 * by hand. SendRawHttp makes one exchange: connect, send, collect bytes until the server closes or
 * time runs out, then ParseReply fills in status, headers and body. HeldConnection instead keeps
 * its socket open between calls and gathers what arrives without blocking. Failures show in the
 * returned fields or flags, not as exceptions or test failures.
 */
#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace ZORVA {
namespace test {

namespace {

// Works on whatever was collected: without an "HTTP/" start or a complete header block it returns
// early, leaving status 0 and headers and body empty while bytes keeps the raw data.
void ParseReply(RawHttpReply& reply)
{
    const size_t end = reply.bytes.find("\r\n\r\n");
    if (reply.bytes.compare(0, 5, "HTTP/") != 0 || end == std::string::npos)
        return;
    const std::string head = reply.bytes.substr(0, end);
    reply.body = reply.bytes.substr(end + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    // For "HTTP/1.1 404 Not Found" the space is at index 8, so atoi starts at index 9 and stops
    // after 404.
    const size_t space = statusLine.find(' ');
    if (space != std::string::npos)
        reply.status = std::atoi(statusLine.c_str() + space + 1);
    // lineEnd is the break before the next header line. The head was cut before the final blank
    // line, so the last header finds no further break and ends the loop.
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        reply.headers.emplace_back(line.substr(0, colon), value);
    }
}

}  // namespace

std::string RawHttpReply::Header(const std::string& name) const
{
    for (const auto& header : headers) {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            return header.second;
    }
    return std::string();
}

bool RawHttpReply::HasHeader(const std::string& name) const
{
    for (const auto& header : headers) {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

HeldConnection::HeldConnection(int port, const std::string& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process. A short send counts as failure too.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))) {
        ::close(fd);
        return;
    }
    // Set last, so Connected() is true only if the connection was made and the initial bytes were
    // all sent.
    fd_ = fd;
}

HeldConnection::~HeldConnection()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool HeldConnection::Send(const std::string& bytes)
{
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Drains what the socket has now and adds it to received_, so each call returns the whole history,
// not just the new part.
std::string HeldConnection::Received(bool* closed)
{
    char buffer[4096];
    while (fd_ >= 0 && !closed_) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // EAGAIN or EWOULDBLOCK only means nothing is waiting, so the connection still counts as
        // open; EINTR is retried below.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            closed_ = true;  // orderly close or reset
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // A connection that was never made is reported as closed as well.
    if (closed != nullptr)
        *closed = closed_ || fd_ < 0;
    return received_;
}

RawHttpReply SendRawHttp(int port, const std::string& request, int timeoutMs, bool endRequest)
{
    RawHttpReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return reply;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    reply.connected = true;
    size_t sent = 0;
    // send may take only part of the request, so the loop continues from the offset. An error ends
    // sending but not the exchange: a reply may already be there to read.
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    // Closes only the sending direction; the reply can still be read.
    if (endRequest)
        ::shutdown(fd, SHUT_WR);
    // One deadline covers all the reading and starts after the send. With 10000 ms and 4000
    // already used, the next poll waits at most 6000.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd descriptor{fd, POLLIN, 0};
        // A timeout or poll error leaves closed false, and the bytes received so far are still
        // parsed.
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            reply.closed = true;  // orderly close or reset: the server is done with us
            break;
        }
        reply.bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    ParseReply(reply);
    return reply;
}

std::string MakeGetRequest(int port, const std::string& target, const std::vector<std::string>& headers)
{
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Callers pass header lines without a line break; it is added here, and the empty line after
    // the loop ends the header block.
    for (const auto& header : headers)
        request += header + "\r\n";
    request += "\r\n";
    return request;
}

std::string MakePostRequest(int port, const std::string& target, const std::string& body)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace test
}  // namespace ZORVA
