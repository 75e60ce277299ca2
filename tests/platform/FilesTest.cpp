#include "files/SafeName.h"
#include "files/TempDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    EXPECT_EQ(pathSegment(QStringLiteral("a/b?c")), QStringLiteral("a%2Fb%3Fc"));
}
