/*
 * Fixes IdlePreview's symbol and colour; the preview section starts it empty and sets each
 * failure's text later.
 */
#include "ui/preview/FailedPreview.h"

#include "ui/look/PanelLook.h"

namespace lumvar {

FailedPreview::FailedPreview(const QString &message, QWidget *parent)
    : IdlePreview(QStringLiteral("exclamationmark.triangle"), PanelLook::systemYellow(), message, parent)
{
}

} // namespace lumvar
