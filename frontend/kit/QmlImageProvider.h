#pragma once
// Pictures for the QML movie: "image://zorva/<address>" with the address
// percent-encoded. Addresses of the media server (http on loopback) and https
// addresses are fetched through our HTTP client on the provider's own
// threads; plain http to any other host is refused. An absolute path is a
// local file. Decoded pictures are kept in a cache of bounded size.
#include <QQuickImageProvider>
#include <QThreadPool>
#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ZORVA {

class HttpClient;

class QmlImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char* kName = "zorva";

    explicit QmlImageProvider(size_t cacheBytes = 64u << 20);
    ~QmlImageProvider() override;  // waits for the fetches under way

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // Ends the provider's work before its view goes: the downloads under way
    // are aborted, the fetches waited for, and every later request fails at
    // once. Qt's picture reader may keep the provider, and ask it for
    // pictures, after the engine that owns it is gone.
    void Close();

    // The picture at `address` (a cached copy when there is one); null with
    // `error` set when it cannot be had. Any thread.
    QImage Fetch(const std::string& address, std::string& error);
    // How many fetches reached the network or the disk (tests).
    int Loads() const { return loads_; }

private:
    void Remember(const std::string& address, const QImage& image);
    // The downloads under way, so that Close can abort them; false when closed.
    bool AddDownload(HttpClient* client);
    void RemoveDownload(HttpClient* client);

    QThreadPool pool_;
    std::mutex mutex_;
    size_t cacheBytes_;
    size_t usedBytes_ = 0;
    std::list<std::pair<std::string, QImage>> recent_;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, QImage>>::iterator> cache_;
    std::atomic<int> loads_{0};
    bool closed_ = false;                       // under mutex_
    std::unordered_set<HttpClient*> downloads_;  // under mutex_
};

}  // namespace ZORVA
