#include "frontend/kit/QmlNetworkGuard.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "Logger.h"
#include "frontend/kit/QmlImageProvider.h"

namespace ZORVA {

namespace {

// A reply that is over before it began: access denied, no byte sent.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setError(QNetworkReply::ContentAccessDenied, QStringLiteral("the movie does not reach the network"));
        setFinished(true);
        QNetworkReply::open(QIODevice::ReadOnly);
        // As a reply would: its end comes after the caller connected to it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(QNetworkReply::ContentAccessDenied);
                emit finished();
            },
            Qt::QueuedConnection);
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

class RefusingNetworkAccess : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice*) override {
        Logger::Instance().Log(LogLevelWarn, "The movie asked for '%s': refused",
                               request.url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
                                   .toStdString()
                                   .c_str());
        return new RefusedReply(operation, request, this);
    }
};

}  // namespace

QNetworkAccessManager* RefusingNetworkFactory::create(QObject* parent) { return new RefusingNetworkAccess(parent); }

QUrl MovieUrlGuard::intercept(const QUrl& url, DataType type) {
    // The engine's own files (the movie's, Qt's modules) are not values from
    // the movie's data.
    if (type != UrlString) return url;
    if (url.isEmpty() || url.scheme() == QLatin1String("qrc")) return url;
    if (url.scheme() == QLatin1String("image") && url.host() == QLatin1String(QmlImageProvider::kName)) return url;
    return QUrl();
}

}  // namespace ZORVA
