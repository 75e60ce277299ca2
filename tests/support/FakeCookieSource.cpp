#include "support/FakeCookieSource.h"

namespace lumvar::test {

void FakeCookieSource::add(const QNetworkCookie &cookie)
{
    for (auto &stored : m_cookies) {
        if (stored.hasSameIdentifier(cookie)) {
            stored = cookie;
            return;
        }
    }
    m_cookies.append(cookie);
}

QCoro::Task<QList<QNetworkCookie>> FakeCookieSource::allCookies()
{
    ++m_reads;
    co_return QList<QNetworkCookie>(m_cookies); // a copy: QCoro 0.8 moves from a returned lvalue
}

QCoro::Task<void> FakeCookieSource::deleteCookie(QNetworkCookie cookie)
{
    m_deleted.append(cookie);
    // Rebuilt rather than removeIf(): a caller may still share the list we handed out, and
    // Qt 6.4's removeIf() on a shared list can drop the wrong elements.
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie &stored : std::as_const(m_cookies)) {
        if (!stored.hasSameIdentifier(cookie))
            kept.append(stored);
    }
    m_cookies = kept;
    co_return;
}

} // namespace lumvar::test
