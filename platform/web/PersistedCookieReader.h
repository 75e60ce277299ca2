#pragma once

#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QString>

namespace lumvar {

/// Reads the cookies a web-engine profile kept from earlier runs straight from the profile's
/// "Cookies" database. The engine we build on keeps and sends those cookies but never reports
/// them through its cookie store, so this is the only way the service client can see a session
/// that survived a restart.
///
/// Must read before the engine opens the database for this run: the engine locks it for as
/// long as it runs, and only then is what the file holds exactly what the engine starts with.
class PersistedCookieReader
{
public:
    /// The database file inside a profile's persistent storage folder.
    [[nodiscard]] static QString databasePath(const QString &persistentStoragePath);

    /// The cookies in `databasePath` that the engine restores at start: those with an expiry
    /// after `now`. Session cookies end with the run that set them, and values the engine keeps
    /// encrypted are skipped, as they cannot be sent as they stand. A missing file is a first
    /// run and reads as no cookies; a file that cannot be read is logged (never its contents)
    /// and reads as no cookies too, so start-up goes on signed out instead of failing.
    [[nodiscard]] static QList<QNetworkCookie> read(const QString &databasePath,
                                                    const QDateTime &now = QDateTime::currentDateTimeUtc());
};

} // namespace lumvar
