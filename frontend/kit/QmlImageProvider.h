#pragma once
// Pictures for the QML movie: "image://zorva/<address>" with the address
// percent-encoded. Where a picture may come from is PictureRules': https,
// the media server's own picture addresses, and regular files in the picture
// caches (and the library's photos). Web pictures come through our HTTP
// client, files are read without ever waiting on them (no FIFO, no device),
// both bounded in size and time. Decoded pictures are kept in a cache of
// bounded size.
//
// The fetches run on threads of the provider's own that hold what they use;
// nothing waits for them without bound: a view that goes (or the process
// ending) is never held by a picture.
#include <QQuickImageProvider>
#include <memory>
#include <string>

#include "frontend/kit/PictureRules.h"

namespace ZORVA {

struct PictureFetcher;

class QmlImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char* kName = "zorva";

    // The rules of this user's data home (the media server's port and cache).
    explicit QmlImageProvider(size_t cacheBytes = 64u << 20);
    QmlImageProvider(size_t cacheBytes, PictureRules rules);
    ~QmlImageProvider() override;  // Close

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // Ends the provider's work before its view goes: waiting requests fail,
    // the downloads under way are aborted and waited for a short while, and
    // every later request fails at once. Qt's picture reader may keep the
    // provider, and ask it for pictures, after the engine that owns it is gone.
    void Close();

    // The picture at `address` (a cached copy when there is one); null with
    // `error` set when it cannot be had. Any thread.
    QImage Fetch(const std::string& address, std::string& error);
    // How many fetches reached the network or the disk (tests).
    int Loads() const;
    // How many fetches are running now (tests).
    int Running() const;

private:
    std::shared_ptr<PictureFetcher> fetcher_;
};

}  // namespace ZORVA
