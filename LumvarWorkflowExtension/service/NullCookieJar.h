#pragma once

#include <QNetworkCookieJar>

namespace lumvar {

/// A jar that keeps nothing: service requests carry only the web data store's cookies, set by
/// hand, and cookies in service answers are never stored or sent on.
class NullCookieJar final : public QNetworkCookieJar
{
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    [[nodiscard]] QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

} // namespace lumvar
