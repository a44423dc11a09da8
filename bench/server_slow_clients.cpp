// The service host under clients that hold connections without finishing
// their requests: how long a normal request takes to be answered while 200
// clients send half a request head (and send it again whenever they are cut
// off) and 64 clients trickle request bodies a byte at a time; and how long
// the host takes to stop with 100 idle connections open.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "services/ServiceDelegate.h"
#include "services/ZService.h"
#include "support/RawHttp.h"

namespace {

using namespace ZORVA;
using Clock = std::chrono::steady_clock;

class EchoService : public ServiceDelegate {
protected:
    void RegisterCommands() override { RegisterHandler("Echo", &EchoService::Echo); }
    int Echo(const ServiceRequest& request, ServiceResponse& response)
    {
        response.SetStatus("success");
        response.SetData(request.data);
        return 0;
    }
};

class Host {
public:
    Host()
    {
        host_.AddService("Echo", &echo_);
        if (!host_.Init("127.0.0.1", 0))
            throw std::runtime_error("the host did not start");
    }
    ~Host() { host_.Stop(); }
    int Port() const { return host_.GetPort(); }
    ZService& Get() { return host_; }

private:
    EchoService echo_;
    ZService host_;
};

int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Clients that never finish a request: each sends its first bytes, then
// `next` every `interval` (nothing when empty), and connects again and starts
// over whenever the server cuts it off. All on one thread.
class Attackers {
public:
    Attackers(int port, int count, std::string first, std::string next, std::chrono::milliseconds interval)
        : port_(port), first_(std::move(first)), next_(std::move(next)), interval_(interval), fds_(count, -1)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~Attackers()
    {
        done_ = true;
        thread_.join();
        for (int fd : fds_) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    long Reconnects() const { return reconnects_.load(); }

private:
    void Open(size_t i)
    {
        if (fds_[i] >= 0)
            ::close(fds_[i]);
        fds_[i] = Connect(port_);
        if (fds_[i] >= 0) {
            // Non-blocking connect to loopback is done at once or very soon.
            pollfd descriptor{fds_[i], POLLOUT, 0};
            ::poll(&descriptor, 1, 100);
            (void)::send(fds_[i], first_.data(), first_.size(), MSG_NOSIGNAL);
        }
        ++reconnects_;
    }
    void Run()
    {
        for (size_t i = 0; i < fds_.size(); ++i)
            Open(i);
        auto nextSend = Clock::now() + interval_;
        std::vector<pollfd> descriptors(fds_.size());
        char buffer[4096];
        while (!done_.load()) {
            for (size_t i = 0; i < fds_.size(); ++i)
                descriptors[i] = pollfd{fds_[i], POLLIN, 0};
            ::poll(descriptors.data(), descriptors.size(), 20);
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0) {
                    Open(i);
                    continue;
                }
                if ((descriptors[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    const ssize_t n = ::recv(fds_[i], buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n <= 0)
                        Open(i);  // cut off: start over
                }
            }
            if (!next_.empty() && Clock::now() >= nextSend) {
                for (size_t i = 0; i < fds_.size(); ++i) {
                    if (fds_[i] >= 0 && ::send(fds_[i], next_.data(), next_.size(), MSG_NOSIGNAL) < 0)
                        Open(i);
                }
                nextSend = Clock::now() + interval_;
            }
        }
    }

    int port_;
    std::string first_;
    std::string next_;
    std::chrono::milliseconds interval_;
    std::vector<int> fds_;
    std::atomic<bool> done_{false};
    std::atomic<long> reconnects_{0};
    std::thread thread_;
};

double Percentile(std::vector<double> values, int percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

// A normal request's time to its answer while 200 clients re-send half heads
// and 64 clients trickle bodies.
void BM_NormalRequestAmongSlowClients(benchmark::State& state)
{
    Host host;
    const int port = host.Port();
    const std::string hostLine = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    Attackers halfHeads(port, 200, "GET /zorva/Echo/Echo HTTP/1.1\r\n" + hostLine, "",
                        std::chrono::milliseconds(100));
    Attackers trickles(port, 64,
                       "POST /zorva/Echo/Echo HTTP/1.1\r\n" + hostLine + "Content-Length: 100000\r\n\r\n{", " ",
                       std::chrono::milliseconds(100));
    // The attack is under way before the first measured request.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> latencies;
    int64_t failures = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const test::RawHttpReply reply = test::SendRawHttp(port, test::MakeGetRequest(port, "/zorva/Echo/Echo?n=1"));
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1000);
        if (reply.status != 200 || reply.body.find("success") == std::string::npos)
            ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    state.counters["median_ms"] = Percentile(latencies, 50);
    state.counters["p90_ms"] = Percentile(latencies, 90);
    state.counters["max_ms"] = Percentile(latencies, 100);
    state.counters["failed"] = static_cast<double>(failures);
    state.counters["attacker_reconnects"] = static_cast<double>(halfHeads.Reconnects() + trickles.Reconnects());
    if (failures != 0)
        state.SkipWithError("requests failed");
}
BENCHMARK(BM_NormalRequestAmongSlowClients)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// The host's Stop with 100 connections open that have sent nothing, and 100
// that have sent half a head.
void BM_StopWithIdleConnections(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<Host>();
        const int port = host->Port();
        std::vector<std::unique_ptr<test::HeldConnection>> idle;
        for (int i = 0; i < 100; ++i)
            idle.push_back(std::make_unique<test::HeldConnection>(port, ""));
        for (int i = 0; i < 100; ++i)
            idle.push_back(std::make_unique<test::HeldConnection>(
                port, "GET /zorva/Echo/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"));
        state.ResumeTiming();
        const auto begin = Clock::now();
        host->Get().Stop();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        state.PauseTiming();
        host.reset();
        idle.clear();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = Percentile(times, 50);
    state.counters["max_ms"] = Percentile(times, 100);
}
BENCHMARK(BM_StopWithIdleConnections)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
