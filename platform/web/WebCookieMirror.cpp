#include "web/WebCookieMirror.h"

#include "async/Wakeup.h"
#include "log/Log.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebEngineCookieStore>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {

// The store has no "everything loaded" report. Its operations run in the order they are asked
// for, so a cookie set right after asking for the stored ones is reported after all of them:
// seeing it means the initial load is complete. (The engine we ship, Qt WebEngine 6.4, reports
// nothing on that request, so the kept cookies are read from the store's file instead; the
// marker still ensures the store is open and every earlier change has arrived.) It is set on a
// host no request ever goes to and has no expiry, so it never outlives the run even if the
// process dies before removing it.
const QString barrierPrefix = u"lumvar-load-barrier-"_s;
const QUrl barrierOrigin(u"http://lumvar-load-barrier.invalid/"_s);

// Resumes the waiter from the event loop rather than from inside a store or timer signal, so the
// resumed code never runs while the engine is still delivering an emission.
void fireSoon(Wakeup &wakeup)
{
    QMetaObject::invokeMethod(
        &wakeup, [target = &wakeup] { target->fire(); }, Qt::QueuedConnection);
}

} // namespace

bool cookieDomainMatchesHost(const QNetworkCookie &cookie, const QString &host)
{
    if (host.isEmpty())
        return false;
    const QString lowerHost = host.toLower();
    QString domain = cookie.domain().toLower();
    while (domain.startsWith(u'.'))
        domain.remove(0, 1);
    while (domain.endsWith(u'.'))
        domain.chop(1);
    if (domain.isEmpty())
        return false;
    return lowerHost == domain || lowerHost.endsWith(u'.' + domain);
}

WebCookieMirror::WebCookieMirror(QWebEngineCookieStore *store, QList<QNetworkCookie> persisted,
                                 QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_cookies(std::move(persisted))
    , m_barrier(QString(barrierPrefix + QUuid::createUuid().toString(QUuid::Id128)).toLatin1(),
                QByteArrayLiteral("1"))
{
    Q_ASSERT(store);
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &WebCookieMirror::onStoreAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &WebCookieMirror::onStoreRemoved);
    store->loadAllCookies();
    store->setCookie(m_barrier, barrierOrigin);
    QTimer::singleShot(loadTimeout, this, [this] {
        if (m_loaded)
            return;
        // Better a late read than a panel that never gets past its first request.
        log::line("Lumvar: The web cookie store did not confirm its initial load.");
        finishLoading();
    });
}

WebCookieMirror::~WebCookieMirror() = default;

QCoro::Task<QList<QNetworkCookie>> WebCookieMirror::allCookies()
{
    QPointer<WebCookieMirror> self(this);
    co_await untilLoaded();
    if (!self)
        co_return QList<QNetworkCookie>{};
    co_return QList<QNetworkCookie>(m_cookies); // a copy: QCoro 0.8 moves from a returned lvalue
}

QCoro::Task<void> WebCookieMirror::deleteCookie(QNetworkCookie cookie)
{
    QPointer<WebCookieMirror> self(this);
    co_await untilLoaded();
    if (!self)
        co_return;
    const auto held = m_cookies.removeIf(
        [&](const QNetworkCookie &stored) { return stored.hasSameIdentifier(cookie); });
    m_store->deleteCookie(cookie);
    // A cookie the store never reported gets no removal report either; waiting for one would
    // only cost the time-out.
    if (held == 0)
        co_return;

    Wakeup confirmed;
    connect(this, &WebCookieMirror::cookieRemoved, &confirmed,
            [&confirmed, &cookie](const QNetworkCookie &removed) {
                if (removed.hasSameIdentifier(cookie))
                    fireSoon(confirmed);
            });
    // The deletion never fails: a store that stays silent only delays the caller.
    QTimer::singleShot(deletionTimeout, &confirmed, [&confirmed] { confirmed.fire(); });
    co_await confirmed.wait();
}

QCoro::Task<bool> WebCookieMirror::waitForCookie(QString host, std::chrono::milliseconds timeout)
{
    QPointer<WebCookieMirror> self(this);
    co_await untilLoaded();
    if (!self)
        co_return false;
    if (holdsCookieOf(host))
        co_return true;

    Wakeup arrived;
    connect(this, &WebCookieMirror::cookieAdded, &arrived,
            [&arrived, &host](const QNetworkCookie &added) {
                if (cookieDomainMatchesHost(added, host))
                    fireSoon(arrived);
            });
    QTimer::singleShot(timeout, &arrived, [&arrived] { arrived.fire(); });
    co_await arrived.wait();
    co_return self && holdsCookieOf(host);
}

void WebCookieMirror::onStoreAdded(const QNetworkCookie &cookie)
{
    if (cookie.name().startsWith(barrierPrefix.toLatin1())) {
        if (isBarrier(cookie)) {
            m_store->deleteCookie(cookie, barrierOrigin);
            finishLoading();
        }
        return;
    }
    bool replaced = false;
    for (auto &stored : m_cookies) {
        if (stored.hasSameIdentifier(cookie)) {
            stored = cookie;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_cookies.append(cookie);
    Q_EMIT cookieAdded(cookie);
}

void WebCookieMirror::onStoreRemoved(const QNetworkCookie &cookie)
{
    if (cookie.name().startsWith(barrierPrefix.toLatin1()))
        return;
    m_cookies.removeIf([&](const QNetworkCookie &stored) { return stored.hasSameIdentifier(cookie); });
    Q_EMIT cookieRemoved(cookie);
}

void WebCookieMirror::finishLoading()
{
    if (m_loaded)
        return;
    m_loaded = true;
    Q_EMIT loaded();
}

bool WebCookieMirror::isBarrier(const QNetworkCookie &cookie) const
{
    return cookie.name() == m_barrier.name();
}

bool WebCookieMirror::holdsCookieOf(const QString &host) const
{
    return std::any_of(m_cookies.cbegin(), m_cookies.cend(),
                       [&](const QNetworkCookie &cookie) { return cookieDomainMatchesHost(cookie, host); });
}

QCoro::Task<void> WebCookieMirror::untilLoaded()
{
    if (m_loaded)
        co_return;
    Wakeup done;
    connect(this, &WebCookieMirror::loaded, &done, [&done] { fireSoon(done); });
    // Also ends the wait should this mirror be destroyed first; callers check for that.
    QTimer::singleShot(loadTimeout + std::chrono::seconds(1), &done, [&done] { done.fire(); });
    co_await done.wait();
}

} // namespace lumvar
