/*
 * A full-width Reset button whose visible label is a centred symbol-and-text child; the button
 * itself paints only its focus ring. Each click calls the stored action if there is one.
 */
#include "ui/controls/ResetButton.h"

#include "ui/look/PanelLook.h"
#include "ui/look/SymbolLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace lumvar {

ResetButton::ResetButton(std::function<void()> action, QWidget *parent)
    : PanelButton(parent)
    , m_action(std::move(action))
{
    setText(QStringLiteral("Reset"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // Takes focus from Tab only; a mouse click does not move focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    // The top margin of 4 moves the label down within the button.
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(new SymbolLabel(QStringLiteral("arrow.counterclockwise"), text(),
                                      PanelLook::font(PanelLook::bodySize, QFont::Medium), PanelLook::secondaryText(),
                                      4, this),
                      0, Qt::AlignCenter);
    // An empty action makes a click do nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void ResetButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Only the focus ring is drawn here; the SymbolLabel child shows the text.
    paintFocusRing(painter, PanelLook::frameRadius);
}

} // namespace lumvar
