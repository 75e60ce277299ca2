#pragma once

#include "web/CookieSource.h"

#include <QList>
#include <QNetworkCookie>

namespace lumvar::test {

/// An in-memory cookie store for tests of code that reads or deletes the web store's cookies.
/// Like the real store, a cookie with the same name, domain and path replaces the earlier one in
/// place; deletions are recorded in the order they were asked for.
class FakeCookieSource : public CookieSource
{
public:
    /// Adds `cookie`, or replaces the stored one with the same name, domain and path.
    void add(const QNetworkCookie &cookie);
    void clear() { m_cookies.clear(); }

    [[nodiscard]] const QList<QNetworkCookie> &cookies() const { return m_cookies; }
    /// Every cookie passed to `deleteCookie`, oldest first, whether or not it was stored.
    [[nodiscard]] const QList<QNetworkCookie> &deleted() const { return m_deleted; }
    /// How many times `allCookies` was called.
    [[nodiscard]] int readCount() const { return m_reads; }

    QCoro::Task<QList<QNetworkCookie>> allCookies() override;
    QCoro::Task<void> deleteCookie(QNetworkCookie cookie) override;

private:
    QList<QNetworkCookie> m_cookies;
    QList<QNetworkCookie> m_deleted;
    int m_reads = 0;
};

} // namespace lumvar::test
