/*
 * An IdlePreview that shows the given message beside a yellow warning triangle.
 */
#include "ui/FailedPreview.h"

#include "ui/PanelLook.h"

namespace lumvar {

FailedPreview::FailedPreview(const QString &message, QWidget *parent)
    : IdlePreview(QStringLiteral("exclamationmark.triangle"), PanelLook::systemYellow(), message, parent)
{
}

} // namespace lumvar
