#include "web/PersistedCookieReader.h"

#include "log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <cstdint>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {

// The engine stores times as microseconds since 1601-01-01 UTC.
constexpr std::int64_t engineEpochOffsetMicroseconds = 11644473600LL * 1000 * 1000;

QDateTime fromEngineTime(std::int64_t microseconds)
{
    return QDateTime::fromMSecsSinceEpoch((microseconds - engineEpochOffsetMicroseconds) / 1000,
                                          Qt::UTC);
}

// One private connection per read, removed again once every handle on it is gone, so reads
// never share state and no connection outlives its file.
class ReadOnlyConnection
{
public:
    explicit ReadOnlyConnection(const QString &path)
        : m_name(u"lumvar-persisted-cookies-"_s + QUuid::createUuid().toString(QUuid::Id128))
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        database.setDatabaseName(path);
        // Read-only: the file is the engine's, and a second instance of the panel may be using it;
        // then waiting briefly beats failing, and failing beats blocking start-up.
        database.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=200"_s);
    }
    ~ReadOnlyConnection()
    {
        {
            QSqlDatabase database = QSqlDatabase::database(m_name, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    ReadOnlyConnection(const ReadOnlyConnection &) = delete;
    ReadOnlyConnection &operator=(const ReadOnlyConnection &) = delete;

    [[nodiscard]] QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

void logFailure(const QSqlError &error)
{
    // The error names the statement and the file, never a row: cookie values stay out of logs.
    log::line("Lumvar: The stored web cookies could not be read: %@", {error.text()});
}

} // namespace

QString PersistedCookieReader::databasePath(const QString &persistentStoragePath)
{
    return QDir(persistentStoragePath).filePath(u"Cookies"_s);
}

QList<QNetworkCookie> PersistedCookieReader::read(const QString &databasePath, const QDateTime &now)
{
    if (!QFileInfo(databasePath).isFile())
        return {};

    QList<QNetworkCookie> cookies;
    {
        ReadOnlyConnection connection(databasePath);
        QSqlDatabase database = connection.database();
        if (!database.open()) {
            logFailure(database.lastError());
            return {};
        }
        QSqlQuery query(database);
        query.setForwardOnly(true);
        // In the engine's own order of creation, as it hands them to pages.
        const bool ran = query.exec(
            u"SELECT host_key, name, value, encrypted_value, path, expires_utc, is_secure, is_httponly "
            "FROM cookies WHERE is_persistent = 1 AND has_expires = 1 ORDER BY creation_utc"_s);
        if (!ran) {
            logFailure(query.lastError());
            return {};
        }
        while (query.next()) {
            const QByteArray value = query.value(2).toByteArray();
            if (value.isEmpty() && !query.value(3).toByteArray().isEmpty())
                continue;
            const QDateTime expiry = fromEngineTime(query.value(5).toLongLong());
            if (expiry <= now)
                continue;
            QNetworkCookie cookie(query.value(1).toString().toUtf8(), value);
            // The engine's host key is the cookie's domain as the engine reports it: the bare
            // host for a host-only cookie, a leading dot for a domain cookie.
            cookie.setDomain(query.value(0).toString());
            cookie.setPath(query.value(4).toString());
            cookie.setExpirationDate(expiry);
            cookie.setSecure(query.value(6).toBool());
            cookie.setHttpOnly(query.value(7).toBool());
            cookies.append(cookie);
        }
        if (query.lastError().isValid()) {
            logFailure(query.lastError());
            return {};
        }
    }
    return cookies;
}

} // namespace lumvar
