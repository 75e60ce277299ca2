#pragma once

#include "web/CookieSource.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>

#include <chrono>

class QWebEngineCookieStore;

namespace lumvar {

/// Whether `cookie` belongs to `host`: its domain, lower-cased and without dots at either end,
/// is the host or a parent domain of it. Nothing else of the cookie is compared.
[[nodiscard]] bool cookieDomainMatchesHost(const QNetworkCookie &cookie, const QString &host);

/// The cookies of a web-engine profile, readable at any time. The engine's store can only report
/// changes, so this keeps a copy in the store's order, fed from the stored cookies at start and
/// from every change after. Main thread only; the store must outlive it.
///
/// `persisted` are the cookies the store kept from earlier runs as read from its file (the
/// engine we ship never reports those); they come first and the store's reports override them.
class WebCookieMirror : public QObject, public CookieSource
{
    Q_OBJECT
public:
    /// How long a deletion waits for the store to confirm it.
    static constexpr std::chrono::milliseconds deletionTimeout{2000};
    /// How long the first read waits at most for the stored cookies.
    static constexpr std::chrono::milliseconds loadTimeout{10000};

    explicit WebCookieMirror(QWebEngineCookieStore *store, QList<QNetworkCookie> persisted = {},
                             QObject *parent = nullptr);
    ~WebCookieMirror() override;

    QCoro::Task<QList<QNetworkCookie>> allCookies() override;
    QCoro::Task<void> deleteCookie(QNetworkCookie cookie) override;

    /// Waits up to `timeout` for a cookie of `host` to be in the store and returns whether one
    /// is. A page can report its sign-in before the engine has reported the cookie it set.
    QCoro::Task<bool> waitForCookie(QString host, std::chrono::milliseconds timeout);

    /// Whether the cookies stored by earlier runs have all been read.
    [[nodiscard]] bool isLoaded() const { return m_loaded; }

Q_SIGNALS:
    void loaded();
    void cookieAdded(const QNetworkCookie &cookie);
    void cookieRemoved(const QNetworkCookie &cookie);

private:
    void onStoreAdded(const QNetworkCookie &cookie);
    void onStoreRemoved(const QNetworkCookie &cookie);
    void finishLoading();
    [[nodiscard]] bool isBarrier(const QNetworkCookie &cookie) const;
    [[nodiscard]] bool holdsCookieOf(const QString &host) const;
    QCoro::Task<void> untilLoaded();

    QWebEngineCookieStore *m_store;
    QList<QNetworkCookie> m_cookies;
    QNetworkCookie m_barrier;
    bool m_loaded = false;
};

} // namespace lumvar
