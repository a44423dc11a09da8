#include "frontend/kit/QmlImageProvider.h"

#include <QRunnable>
#include <QUrl>

#include "Logger.h"
#include "ZNetwork/HttpClient.h"

namespace ZORVA {

namespace {

// A picture larger than this is not read.
constexpr uint64_t kMaxPictureBytes = 32u << 20;

// Finished on a fetch thread, read on Qt's picture reader thread.
class PictureResponse : public QQuickImageResponse {
public:
    QQuickTextureFactory* textureFactory() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return QQuickTextureFactory::textureFactoryForImage(image_);
    }
    QString errorString() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }
    void Finish(QImage image, const std::string& error) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            image_ = std::move(image);
            error_ = QString::fromStdString(error);
        }
        emit finished();
    }

private:
    mutable std::mutex mutex_;
    QImage image_;
    QString error_;
};

class FetchTask : public QRunnable {
public:
    FetchTask(QmlImageProvider& provider, PictureResponse* response, std::string address, QSize size)
        : provider_(provider), response_(response), address_(std::move(address)), size_(size) {}
    void run() override {
        std::string error;
        QImage image = provider_.Fetch(address_, error);
        if (!image.isNull() && size_.isValid() && !size_.isEmpty())
            image = image.scaled(size_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        response_->Finish(std::move(image), error);
    }

private:
    QmlImageProvider& provider_;
    PictureResponse* response_;
    std::string address_;
    QSize size_;
};

}  // namespace

QmlImageProvider::QmlImageProvider(size_t cacheBytes) : cacheBytes_(cacheBytes) { pool_.setMaxThreadCount(4); }

QmlImageProvider::~QmlImageProvider() { Close(); }

void QmlImageProvider::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        for (HttpClient* client : downloads_) client->AbortTransfers();
    }
    pool_.waitForDone();
}

bool QmlImageProvider::AddDownload(HttpClient* client) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    downloads_.insert(client);
    return true;
}

void QmlImageProvider::RemoveDownload(HttpClient* client) {
    std::lock_guard<std::mutex> lock(mutex_);
    downloads_.erase(client);
}

QQuickImageResponse* QmlImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    // The movie encodes the address; Qt may have decoded it already.
    std::string address = id.toStdString();
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0 && address.rfind('/', 0) != 0)
        address = QUrl::fromPercentEncoding(id.toUtf8()).toStdString();
    auto* response = new PictureResponse;
    {
        // Under the lock: Close waits for every fetch started before it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!closed_) {
            pool_.start(new FetchTask(*this, response, address, requestedSize));
            return response;
        }
    }
    response->Finish(QImage(), "the movie is closing");
    return response;
}

QImage QmlImageProvider::Fetch(const std::string& address, std::string& error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = cache_.find(address);
        if (it != cache_.end()) {
            recent_.splice(recent_.begin(), recent_, it->second);
            return it->second->second;
        }
    }
    QImage image;
    if (!address.empty() && address[0] == '/') {
        ++loads_;
        if (!image.load(QString::fromStdString(address))) error = "cannot read the picture";
    } else if (address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0) {
        if (!IsHttpsOrLoopbackUrl(address)) {
            // Plain http leaves the machine unprotected: only the media
            // server on this machine is reached that way.
            error = "refused: plain http to another host";
        } else {
            ++loads_;
            HttpClient client;
            HttpClient::Limits limits;
            limits.connectTimeout = 10;
            limits.totalTimeout = 60;
            limits.maxReplyBytes = kMaxPictureBytes;
            client.SetLimits(limits);
            std::string body;
            if (!AddDownload(&client)) {
                error = "the movie is closing";
            } else {
                const int result = client.Get(address, &body);
                RemoveDownload(&client);
                if (result != HttpClient::kOk) {
                    error = "download failed (" + std::to_string(result) + ")";
                } else if (!image.loadFromData(reinterpret_cast<const uchar*>(body.data()),
                                               static_cast<int>(body.size()))) {
                    error = "not a picture";
                }
            }
        }
    } else {
        error = "not a picture address";
    }
    if (image.isNull()) {
        if (error.empty()) error = "no picture";
        Logger::Instance().Log(LogLevelWarn, "Picture '%s' not shown: %s", HttpClient::UrlForLog(address).c_str(),
                               error.c_str());
        return image;
    }
    Remember(address, image);
    return image;
}

void QmlImageProvider::Remember(const std::string& address, const QImage& image) {
    const size_t bytes = static_cast<size_t>(image.sizeInBytes());
    if (bytes > cacheBytes_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (cache_.count(address)) return;
    recent_.emplace_front(address, image);
    cache_[address] = recent_.begin();
    usedBytes_ += bytes;
    while (usedBytes_ > cacheBytes_ && !recent_.empty()) {
        usedBytes_ -= static_cast<size_t>(recent_.back().second.sizeInBytes());
        cache_.erase(recent_.back().first);
        recent_.pop_back();
    }
}

}  // namespace ZORVA
