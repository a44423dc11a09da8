#include "frontend/kit/QmlImageProvider.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "FileSystem.h"
#include "Logger.h"
#include "ZNetwork/HttpClient.h"

namespace ZORVA {

namespace {

// A picture larger than this is not read.
constexpr uint64_t kMaxPictureBytes = 32u << 20;
// Fetches at once.
constexpr int kMaxFetchThreads = 4;
// Reading one local picture; a file that takes longer (a hung network
// mount) is given up.
constexpr auto kFileReadLimit = std::chrono::seconds(10);
// How long Close waits for the fetches under way once they were told to end.
constexpr auto kCloseWaitLimit = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;

class PictureResponse;

// Between a response and the fetch that answers it: the response may be
// deleted by Qt's picture reader while the fetch still runs.
struct ResponseLink {
    std::mutex mutex;
    PictureResponse* response = nullptr;  // null once it is gone
};

// Finished on a fetch thread, read on Qt's picture reader thread.
class PictureResponse : public QQuickImageResponse {
public:
    PictureResponse() : link_(std::make_shared<ResponseLink>()) { link_->response = this; }
    ~PictureResponse() override {
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->response = nullptr;
    }
    QQuickTextureFactory* textureFactory() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return QQuickTextureFactory::textureFactoryForImage(image_);
    }
    QString errorString() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }
    const std::shared_ptr<ResponseLink>& Link() const { return link_; }

    // Under the link's lock: the response is alive until it returns.
    void Finish(QImage image, const std::string& error) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            image_ = std::move(image);
            error_ = QString::fromStdString(error);
        }
        emit finished();
    }

private:
    std::shared_ptr<ResponseLink> link_;
    mutable std::mutex mutex_;
    QImage image_;
    QString error_;
};

void Answer(const std::shared_ptr<ResponseLink>& link, QImage image, const std::string& error) {
    std::lock_guard<std::mutex> lock(link->mutex);
    if (link->response) link->response->Finish(std::move(image), error);
}

struct Job {
    std::shared_ptr<ResponseLink> link;
    std::string address;
    QSize size;
};

// A local picture: a regular file (the open never waits, so a FIFO or a
// device is refused at once), at most kMaxPictureBytes, read within
// kFileReadLimit.
bool ReadPictureFile(const std::string& path, std::string& out, std::string& error) {
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0) {
        error = errno == EINVAL ? "refused: not a regular file" : "cannot read the picture";
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) > kMaxPictureBytes) {
        ::close(fd);
        error = "refused: the picture file is too large";
        return false;
    }
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    const auto end = Clock::now() + kFileReadLimit;
    char buffer[64 * 1024];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (Clock::now() > end) {
                ok = false;
                error = "the picture file does not answer";
                break;
            }
            continue;
        }
        if (n < 0) {
            ok = false;
            error = "cannot read the picture";
            break;
        }
        if (n == 0) break;
        if (content.size() + static_cast<size_t>(n) > kMaxPictureBytes) {
            ok = false;
            error = "refused: the picture file is too large";
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
        if (Clock::now() > end) {
            ok = false;
            error = "the picture file does not answer";
            break;
        }
    }
    ::close(fd);
    if (ok) out.swap(content);
    return ok;
}

}  // namespace

// What the provider's fetches share; each fetch thread holds it, so it lives
// as long as the last of them even after the provider is gone.
struct PictureFetcher : std::enable_shared_from_this<PictureFetcher> {
    PictureFetcher(size_t cacheBytes, PictureRules rules) : rules(std::move(rules)), cacheBytes(cacheBytes) {}

    QImage Fetch(const std::string& address, std::string& error);
    QImage Load(const std::string& address, std::string& error);
    void Remember(const std::string& address, const QImage& image);
    bool Start(Job job);
    void Work();
    void Close();
    bool AddDownload(HttpClient* client);
    void RemoveDownload(HttpClient* client);

    const PictureRules rules;
    const size_t cacheBytes;
    std::atomic<int> loads{0};

    std::mutex mutex;
    std::condition_variable idle;
    bool closed = false;
    std::deque<Job> waiting;
    int threads = 0;  // fetch threads alive
    int running = 0;  // fetches under way
    std::unordered_set<HttpClient*> downloads;
    size_t usedBytes = 0;
    std::list<std::pair<std::string, QImage>> recent;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, QImage>>::iterator> cache;
};

bool PictureFetcher::Start(Job job) {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return false;
    waiting.push_back(std::move(job));
    if (threads < kMaxFetchThreads && threads < static_cast<int>(waiting.size()) + running) {
        ++threads;
        std::thread([self = shared_from_this()] { self->Work(); }).detach();
    }
    return true;
}

void PictureFetcher::Work() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!waiting.empty() && !closed) {
        Job job = std::move(waiting.front());
        waiting.pop_front();
        ++running;
        lock.unlock();
        std::string error;
        QImage image = Fetch(job.address, error);
        if (!image.isNull() && job.size.isValid() && !job.size.isEmpty())
            image = image.scaled(job.size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        Answer(job.link, std::move(image), error);
        lock.lock();
        --running;
    }
    --threads;
    idle.notify_all();
}

void PictureFetcher::Close() {
    std::deque<Job> dropped;
    {
        std::unique_lock<std::mutex> lock(mutex);
        closed = true;
        for (HttpClient* client : downloads) client->AbortTransfers();
        dropped.swap(waiting);
    }
    for (Job& job : dropped) Answer(job.link, QImage(), "the movie is closing");
    // Aborted downloads end within a second or so; a read stuck in the
    // kernel is left to end on its own.
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait_for(lock, kCloseWaitLimit, [this] { return running == 0; });
}

bool PictureFetcher::AddDownload(HttpClient* client) {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return false;
    downloads.insert(client);
    return true;
}

void PictureFetcher::RemoveDownload(HttpClient* client) {
    std::lock_guard<std::mutex> lock(mutex);
    downloads.erase(client);
}

QImage PictureFetcher::Fetch(const std::string& address, std::string& error) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = cache.find(address);
        if (it != cache.end()) {
            recent.splice(recent.begin(), recent, it->second);
            return it->second->second;
        }
    }
    QImage image = Load(address, error);
    if (image.isNull()) {
        if (error.empty()) error = "no picture";
        // The address is outside text: its control characters are escaped
        // and a query (a token, say) is left out.
        Logger::Instance().Log(LogLevelWarn, "Picture '%s' not shown: %s", HttpClient::UrlForLog(address).c_str(),
                               error.c_str());
        return image;
    }
    Remember(address, image);
    return image;
}

QImage PictureFetcher::Load(const std::string& address, std::string& error) {
    std::string path;
    const PictureRules::Source source = rules.Judge(address, path, error);
    std::string body;
    if (source == PictureRules::kLocalFile) {
        ++loads;
        if (!ReadPictureFile(path, body, error)) return QImage();
    } else if (source == PictureRules::kWeb) {
        ++loads;
        HttpClient client;
        HttpClient::Limits limits;
        limits.connectTimeout = 10;
        limits.totalTimeout = 60;
        limits.maxReplyBytes = kMaxPictureBytes;
        client.SetLimits(limits);
        // Every request, redirects included, is judged again where it goes.
        client.SetRequestCheck([this](const std::string& url, const std::string& ip, int port) {
            return rules.MayConnect(url, ip, port);
        });
        if (!AddDownload(&client)) {
            error = "the movie is closing";
            return QImage();
        }
        const int result = client.Get(address, &body);
        RemoveDownload(&client);
        if (result != HttpClient::kOk) {
            error = "download failed (" + std::to_string(result) + ")";
            return QImage();
        }
    } else {
        return QImage();
    }
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(body.data()), static_cast<int>(body.size())))
        error = "not a picture";
    return image;
}

void PictureFetcher::Remember(const std::string& address, const QImage& image) {
    const size_t bytes = static_cast<size_t>(image.sizeInBytes());
    if (bytes > cacheBytes) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (cache.count(address)) return;
    recent.emplace_front(address, image);
    cache[address] = recent.begin();
    usedBytes += bytes;
    while (usedBytes > cacheBytes && !recent.empty()) {
        usedBytes -= static_cast<size_t>(recent.back().second.sizeInBytes());
        cache.erase(recent.back().first);
        recent.pop_back();
    }
}

QmlImageProvider::QmlImageProvider(size_t cacheBytes) : QmlImageProvider(cacheBytes, PictureRules::ForThisUser()) {}

QmlImageProvider::QmlImageProvider(size_t cacheBytes, PictureRules rules)
    : fetcher_(std::make_shared<PictureFetcher>(cacheBytes, std::move(rules))) {}

QmlImageProvider::~QmlImageProvider() { Close(); }

void QmlImageProvider::Close() { fetcher_->Close(); }

int QmlImageProvider::Loads() const { return fetcher_->loads.load(); }

int QmlImageProvider::Running() const {
    std::lock_guard<std::mutex> lock(fetcher_->mutex);
    return fetcher_->running;
}

QImage QmlImageProvider::Fetch(const std::string& address, std::string& error) {
    return fetcher_->Fetch(address, error);
}

QQuickImageResponse* QmlImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    // The movie encodes the address; Qt may have decoded it already.
    std::string address = id.toStdString();
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0 && address.rfind('/', 0) != 0)
        address = QUrl::fromPercentEncoding(id.toUtf8()).toStdString();
    auto* response = new PictureResponse;
    if (!fetcher_->Start(Job{response->Link(), address, requestedSize}))
        response->Finish(QImage(), "the movie is closing");
    return response;
}

}  // namespace ZORVA
