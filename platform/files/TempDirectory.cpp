#include "files/TempDirectory.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumvar {

namespace {

// lstat, not stat: a link planted under the shared temp folder must not redirect our writes.
void requirePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw TempDirectoryError(QStringLiteral("Cannot create the temporary folder."));
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        throw TempDirectoryError(QStringLiteral("Cannot read the temporary folder."));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw TempDirectoryError(QStringLiteral("The temporary folder is not safe to use."));
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw TempDirectoryError(QStringLiteral("The temporary folder is not safe to use."));
}

} // namespace

QString TempDirectory::root()
{
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("lumvar-%1").arg(::geteuid()));
    requirePrivateFolder(path);
    return path;
}

QString TempDirectory::folderName(TempFolder folder)
{
    switch (folder) {
    case TempFolder::Prepared:
        return QStringLiteral("LumvarPrepared");
    case TempFolder::Generated:
        return QStringLiteral("LumvarGenerated");
    case TempFolder::HistoryExport:
        return QStringLiteral("LumvarHistoryExport");
    case TempFolder::DragExport:
        return QStringLiteral("LumvarDragExport");
    }
    Q_UNREACHABLE();
}

QString TempDirectory::ensure(TempFolder folder)
{
    const QString path = QDir(root()).filePath(folderName(folder));
    requirePrivateFolder(path);
    return path;
}

} // namespace lumvar
