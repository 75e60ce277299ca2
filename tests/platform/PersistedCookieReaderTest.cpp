#include "web/PersistedCookieReader.h"

#include "log/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {
namespace {

// The engine's times: microseconds since 1601-01-01 UTC.
std::int64_t engineTime(const QDateTime &time)
{
    return time.toMSecsSinceEpoch() * 1000 + 11644473600LL * 1000 * 1000;
}

const QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

struct Row
{
    std::int64_t created;
    const char *host;
    const char *name;
    const char *value;
    QByteArray encrypted;
    const char *path;
    std::optional<QDateTime> expires; // none: a session cookie
    bool secure;
    bool httpOnly;
};

// A cookie file laid out as the engine writes it.
void writeCookieFile(const QString &path, const std::vector<Row> &rows)
{
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"fixture"_s);
        database.setDatabaseName(path);
        ASSERT_TRUE(database.open());
        QSqlQuery query(database);
        ASSERT_TRUE(query.exec(
            u"CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,"
            "top_frame_site_key TEXT NOT NULL,name TEXT NOT NULL,value TEXT NOT NULL,"
            "encrypted_value BLOB NOT NULL,path TEXT NOT NULL,expires_utc INTEGER NOT NULL,"
            "is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,last_access_utc INTEGER NOT NULL,"
            "has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,priority INTEGER NOT NULL,"
            "samesite INTEGER NOT NULL,source_scheme INTEGER NOT NULL,source_port INTEGER NOT NULL,"
            "is_same_party INTEGER NOT NULL)"_s))
            << query.lastError().text().toStdString();
        for (const Row &row : rows) {
            ASSERT_TRUE(query.prepare(
                u"INSERT INTO cookies VALUES (?, ?, '', ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 1, -1, 1, 80, 0)"_s));
            const bool persistent = row.expires.has_value();
            for (const QVariant &value :
                 {QVariant::fromValue(row.created), QVariant(QString::fromUtf8(row.host)),
                  QVariant(QString::fromUtf8(row.name)), QVariant(QString::fromUtf8(row.value)),
                  QVariant(row.encrypted.isNull() ? QByteArray("") : row.encrypted),
                  QVariant(QString::fromUtf8(row.path)),
                  QVariant::fromValue(persistent ? engineTime(*row.expires) : std::int64_t(0)),
                  QVariant(int(row.secure)), QVariant(int(row.httpOnly)), QVariant(int(persistent)),
                  QVariant(int(persistent))})
                query.addBindValue(value);
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        }
    }
    QSqlDatabase::removeDatabase(u"fixture"_s);
}

TEST(PersistedCookieReaderTest, ReadsTheUnexpiredPersistentCookiesInCreationOrder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = PersistedCookieReader::databasePath(folder.path());
    const QDateTime tomorrow = now.addDays(1);
    writeCookieFile(path, {
        {3, ".example.org", "prefs", "p1", {}, "/app", tomorrow, true, false},
        {1, "127.0.0.1", "session", "abc", {}, "/", tomorrow, false, true},
        {2, "127.0.0.1", "old", "x", {}, "/", now.addSecs(-1), false, false},
        {4, "127.0.0.1", "theme", "dark", {}, "/", std::nullopt, false, false},
        {5, "127.0.0.1", "sealed", "", QByteArray("v10\x01\x02", 5), "/", tomorrow, false, false},
    });

    const auto cookies = PersistedCookieReader::read(path, now);

    ASSERT_EQ(cookies.size(), 2);
    EXPECT_EQ(cookies[0].name(), "session");
    EXPECT_EQ(cookies[0].value(), "abc");
    EXPECT_EQ(cookies[0].domain(), u"127.0.0.1"_s);
    EXPECT_EQ(cookies[0].path(), u"/"_s);
    EXPECT_TRUE(cookies[0].isHttpOnly());
    EXPECT_FALSE(cookies[0].isSecure());
    EXPECT_EQ(cookies[0].expirationDate(), tomorrow);
    EXPECT_EQ(cookies[1].name(), "prefs");
    EXPECT_EQ(cookies[1].domain(), u".example.org"_s);
    EXPECT_EQ(cookies[1].path(), u"/app"_s);
    EXPECT_TRUE(cookies[1].isSecure());
    EXPECT_FALSE(cookies[1].isHttpOnly());
}

TEST(PersistedCookieReaderTest, AnUnreadableFileReadsAsNoCookiesAndIsLogged)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    log::LogCapture capture;

    // A first run has no file yet: nothing to report.
    EXPECT_TRUE(PersistedCookieReader::read(folder.filePath(u"Cookies"_s), now).isEmpty());
    EXPECT_TRUE(capture.lines().isEmpty());

    const QString garbage = folder.filePath(u"garbage"_s);
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const QString otherLayout = folder.filePath(u"other"_s);
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other"_s);
        database.setDatabaseName(otherLayout);
        ASSERT_TRUE(database.open());
        ASSERT_TRUE(QSqlQuery(database).exec(u"CREATE TABLE meta(key TEXT)"_s));
    }
    QSqlDatabase::removeDatabase(u"other"_s);

    for (const QString &path : {garbage, otherLayout}) {
        capture.clear();
        EXPECT_TRUE(PersistedCookieReader::read(path, now).isEmpty()) << path.toStdString();
        EXPECT_EQ(capture.linesStartingWith(u"Lumvar: The stored web cookies could not be read"_s).size(), 1)
            << capture.lines().join(u'\n').toStdString();
    }
    // Reading never changes the engine's file.
    EXPECT_EQ(QFileInfo(garbage).size(), 4096);
}

} // namespace
} // namespace lumvar
