#pragma once

#include <QCoroTask>
#include <QList>
#include <QNetworkCookie>

namespace lumvar {

/// The cookies of the web data store that the sign-in pages and the service client share.
/// Main thread only.
class CookieSource
{
public:
    virtual ~CookieSource() = default;

    /// Every cookie of the store, in the store's order. Waits until the cookies stored by earlier
    /// runs have been read, so a persisted session is never missed at start-up.
    virtual QCoro::Task<QList<QNetworkCookie>> allCookies() = 0;

    /// Deletes one cookie and returns once the store no longer reports it. Never fails.
    virtual QCoro::Task<void> deleteCookie(QNetworkCookie cookie) = 0;
};

} // namespace lumvar
