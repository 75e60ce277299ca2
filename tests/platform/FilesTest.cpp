#include "files/SafeName.h"
#include "files/TempDirectory.h"
#include "files/UserFileCopy.h"

#include "support/ScopedUmask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumvar;

TEST(TempDirectory, MakesAPrivateRootAndTheFourFolders)
{
    const QString root = TempDirectory::root();
    EXPECT_TRUE(root.startsWith(QDir::tempPath()));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(root).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    for (TempFolder folder : {TempFolder::Prepared, TempFolder::Generated, TempFolder::HistoryExport, TempFolder::DragExport}) {
        const QString path = TempDirectory::ensure(folder);
        EXPECT_EQ(QFileInfo(path).fileName(), TempDirectory::folderName(folder));
        EXPECT_TRUE(QFileInfo(path).isDir());
        EXPECT_EQ(QFileInfo(path).absolutePath(), root);
    }
    EXPECT_EQ(TempDirectory::folderName(TempFolder::Generated), QStringLiteral("LumvarGenerated"));
}

TEST(TempDirectory, RefusesALinkPlantedInPlaceOfAFolder)
{
    const QString root = TempDirectory::root();
    const QString elsewhere = QDir(QDir::tempPath()).filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString planted = QDir(root).filePath(QStringLiteral("LumvarDragExport"));
    QDir(planted).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere, planted));
    EXPECT_THROW((void)TempDirectory::ensure(TempFolder::DragExport), TempDirectoryError);
    QFile::remove(planted);
}

TEST(TempDirectory, ClosesARootThatOthersCouldRead)
{
    const QString root = TempDirectory::root();
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    (void)TempDirectory::root();
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(root).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UserFileCopy, GivesTheCopyTheModeOfANewFileNotTheSources)
{
    const QDir folder(TempDirectory::ensure(TempFolder::DragExport));
    const QString source = QDir(TempDirectory::ensure(TempFolder::Generated)).filePath(QStringLiteral("result.mp4"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Several chunks and a partial one.
        file.write(QByteArray((3 << 20) + 17, 'v'));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0600), 0) << "a downloaded result is private";

    const std::pair<mode_t, int> rows[] = {{022, 0644}, {002, 0664}, {077, 0600}};
    for (const auto &[mask, expected] : rows) {
        const QString target = folder.filePath(QStringLiteral("copy.mp4"));
        QFile::remove(target);
        {
            const test::ScopedUmask umask(mask);
            UserFileCopy::make(source, target);
        }
        EXPECT_EQ(test::permissionBits(QFile::encodeName(target).constData()), expected) << "umask " << mask;
        EXPECT_EQ(QFileInfo(target).size(), QFileInfo(source).size());
    }
    EXPECT_EQ(test::permissionBits(QFile::encodeName(TempDirectory::root()).constData()), 0700) << "the root stays closed";
}

TEST(UserFileCopy, NeverWritesThroughWhatIsAlreadyThereAndLeavesNothingOnFailure)
{
    const QDir folder(TempDirectory::ensure(TempFolder::DragExport));
    const QString source = QDir(TempDirectory::ensure(TempFolder::Generated)).filePath(QStringLiteral("small.mp4"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("movie");
    }
    const QString victim = QDir(QDir::tempPath()).filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("keep");
    }
    const QString linked = folder.filePath(QStringLiteral("linked.mp4"));
    QFile::remove(linked);
    ASSERT_TRUE(QFile::link(victim, linked));
    EXPECT_THROW(UserFileCopy::make(source, linked), Error);
    QFile check(victim);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep"));
    QFile::remove(linked);

    const QString missing = folder.filePath(QStringLiteral("from-nothing.mp4"));
    EXPECT_THROW(UserFileCopy::make(folder.filePath(QStringLiteral("no-such-result.mp4")), missing), Error);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(SafeName, KeepsOnlyPlainCharactersAndEncodesTheRest)
{
    struct Row
    {
        const char *id;
        const char *expected;
    };
    const Row rows[] = {
        {"job_123-abc", "job_123-abc"},
        {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
        {".hidden", "%2Ehidden"},
        {"a b?c", "a%20b%3Fc"},
        {"é", "%C3%A9"},
        {"", "%00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(safeFileName(QString::fromUtf8(row.id)), QString::fromUtf8(row.expected));
    }
    EXPECT_NE(safeFileName(QStringLiteral("a/b")), safeFileName(QStringLiteral("a%2Fb")));

    const std::pair<const char *, const char *> segments[] = {
        {"a/b?c", "a%2Fb%3Fc"}, {".", "%2E"}, {"..", "%2E%2E"}, {"...", "..."}, {"a.b", "a.b"},
    };
    for (const auto &[id, expected] : segments)
        EXPECT_EQ(pathSegment(QString::fromUtf8(id)), QString::fromUtf8(expected)) << id;
}

TEST(SafeName, ALongIdStillMakesAFileNameThatFitsAndIsAlwaysTheSame)
{
    const QRegularExpression shape(QStringLiteral("^([A-Za-z0-9_-]|%[0-9A-F]{2})*~[0-9a-f]{32}$"));
    const QString plain200(maxSafeFileNameLength, u'j');
    EXPECT_EQ(safeFileName(plain200), plain200) << "a name that fits stays as it is";

    const QString longPlain = QString(300, u'j');
    const QString longEncoded = QString(100, QChar(0x00E9)) + QStringLiteral("/x"); // 6 bytes each once encoded
    const QString sameStart = QString(299, u'j') + u'k';
    const QString dir = TempDirectory::ensure(TempFolder::Generated);
    for (const QString &id : {longPlain, longEncoded, sameStart}) {
        const QString name = safeFileName(id);
        EXPECT_LE(name.size(), maxSafeFileNameLength);
        EXPECT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
        EXPECT_EQ(safeFileName(id), name);
        // The system takes it as one file name, extension included.
        QFile file(QDir(dir).filePath(name + QStringLiteral(".mp4")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.remove();
    }
    EXPECT_NE(safeFileName(longPlain), safeFileName(sameStart)) << "ids that differ only past the cut";
}
