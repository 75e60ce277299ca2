#include "ui/look/PanelScrollArea.h"

#include <QApplication>
#include <QScrollBar>

namespace lumvar {

PanelScrollArea::PanelScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    // Not a Tab stop of its own: Tab goes from control to control, and the area scrolls to show
    // the one that takes the focus, also when the focus comes in from outside (the rail).
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now, 0, 0);
    });
    // A thin light thumb on no track, like an overlay scroller on a dark panel.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 3px;"
        " min-height: 24px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 110); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

void PanelScrollArea::setContent(QWidget *content)
{
    setWidget(content);
    // QScrollArea makes its content paint the window colour; the panel's own must show.
    content->setAutoFillBackground(false);
}

} // namespace lumvar
