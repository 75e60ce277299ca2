#include "workflow/InProcessDrag.h"

#include <QCoreApplication>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {
const QString format = u"application/x-lumvar-drag-origin"_s;

QByteArray thisProcess()
{
    return QByteArray::number(QCoreApplication::applicationPid());
}
} // namespace

void InProcessDrag::mark(QMimeData &data)
{
    data.setData(format, thisProcess());
}

bool InProcessDrag::isMarked(const QMimeData &data)
{
    return data.hasFormat(format) && data.data(format) == thisProcess();
}

} // namespace lumvar
