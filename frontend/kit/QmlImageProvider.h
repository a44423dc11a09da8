#pragma once
// Pictures for the QML movie: "image://zorva/<address>" with the address
// percent-encoded. Addresses of the media server (http on loopback) and https
// addresses are fetched through our HTTP client on the provider's own
// threads; plain http to any other host is refused. An absolute path is a
// local file. Decoded pictures are kept in a cache of bounded size.
#include <QQuickImageProvider>
#include <QThreadPool>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ZORVA {

class QmlImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char* kName = "zorva";

    explicit QmlImageProvider(size_t cacheBytes = 64u << 20);
    ~QmlImageProvider() override;  // waits for the fetches under way

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The picture at `address` (a cached copy when there is one); null with
    // `error` set when it cannot be had. Any thread.
    QImage Fetch(const std::string& address, std::string& error);
    // How many fetches reached the network or the disk (tests).
    int Loads() const { return loads_; }

private:
    void Remember(const std::string& address, const QImage& image);

    QThreadPool pool_;
    std::mutex mutex_;
    size_t cacheBytes_;
    size_t usedBytes_ = 0;
    std::list<std::pair<std::string, QImage>> recent_;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, QImage>>::iterator> cache_;
    std::atomic<int> loads_{0};
};

}  // namespace ZORVA
