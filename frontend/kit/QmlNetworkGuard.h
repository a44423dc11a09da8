#pragma once
// Nothing the movie draws reaches the network or a file by itself: the
// engine's own loading of addresses (an Image's source, a picture inside
// rich text, XMLHttpRequest) is refused. The movie's pictures come through
// the picture provider ("image://zorva/..."), which knows where a picture
// may come from; its own files are resources ("qrc:").
#include <QQmlAbstractUrlInterceptor>
#include <QQmlNetworkAccessManagerFactory>

namespace ZORVA {

// The engine's network access: every request fails at once, unsent.
class RefusingNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override;
};

// Addresses given to the movie's url properties: the movie's resources and
// the picture provider pass, anything else becomes no address.
class MovieUrlGuard : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType type) override;
};

}  // namespace ZORVA
