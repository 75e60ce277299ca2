#include "files/UserFileCopy.h"

#include "async/Error.h"

#include <QFile>

namespace lumvar {

namespace {

constexpr qint64 chunkBytes = 1 << 20;

// Removes a half-written copy unless the copy is complete.
class PartialCopyGuard
{
public:
    explicit PartialCopyGuard(QFile &file)
        : m_file(file)
    {
    }
    ~PartialCopyGuard()
    {
        if (!m_complete) {
            m_file.close();
            m_file.remove();
        }
    }
    PartialCopyGuard(const PartialCopyGuard &) = delete;
    PartialCopyGuard &operator=(const PartialCopyGuard &) = delete;

    void complete() { m_complete = true; }

private:
    QFile &m_file;
    bool m_complete = false;
};

} // namespace

void UserFileCopy::make(const QString &source, const QString &target)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw Error(input.errorString());
    // Created here rather than copied with its source's mode: a new file is what the umask
    // shapes, and NewOnly refuses anything already at the path, links included.
    QFile output(target);
    if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error(output.errorString());
    PartialCopyGuard guard(output);

    for (;;) {
        const QByteArray chunk = input.read(chunkBytes);
        if (chunk.isEmpty()) {
            if (input.error() != QFileDevice::NoError)
                throw Error(input.errorString());
            break;
        }
        if (output.write(chunk) != chunk.size())
            throw Error(output.errorString());
    }
    if (!output.flush())
        throw Error(output.errorString());
    output.close();
    if (output.error() != QFileDevice::NoError)
        throw Error(output.errorString());
    guard.complete();
}

} // namespace lumvar
