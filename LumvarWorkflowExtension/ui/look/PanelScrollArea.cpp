#include "ui/look/PanelScrollArea.h"

#include "ui/look/KeyboardFocus.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QScrollBar>

#include <algorithm>

namespace lumvar {

namespace {
/// Scrolls an area to each control of its content that a key gives the focus (Tab, Backtab, a
/// shortcut), with room around it for its focus ring and the column's padding. Nothing else
/// moves the panel: a click, the window becoming active again, a popup closing, or the focus
/// passed on from a control that went away leave it where the editor left it.
class FocusFollower final : public QObject
{
public:
    explicit FocusFollower(QScrollArea *area)
        : QObject(area)
        , m_area(area)
    {
        KeyboardFocus::follow();
        // A focus change is seen only by the widget taking the focus and the application.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        auto *now = static_cast<QWidget *>(watched);
        if (m_area->widget() && m_area->widget()->isAncestorOf(now)
            && KeyboardFocus::movedByKeys(*static_cast<QFocusEvent *>(event)))
            m_area->ensureWidgetVisible(now, 0, keyboardMargin);
        return false;
    }

private:
    static constexpr int keyboardMargin = 16;
    QScrollArea *m_area;
};
} // namespace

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
    new FocusFollower(this);
    // A thin light thumb on no track, like an overlay scroller on a dark panel.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 3px;"
        " min-height: 24px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 110); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    verticalScrollBar()->installEventFilter(this);
}

void PanelScrollArea::setContent(QWidget *content)
{
    setWidget(content);
    // QScrollArea makes its content paint the window colour; the panel's own must show.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
}

QSize PanelScrollArea::minimumSizeHint() const
{
    QSize hint = QScrollArea::minimumSizeHint();
    if (const QWidget *content = widget()) {
        const QMargins frame = contentsMargins();
        hint.setWidth(std::max(hint.width(), content->minimumSizeHint().width() + frame.left() + frame.right()));
    }
    return hint;
}

bool PanelScrollArea::focusNextPrevChild(bool next)
{
    // Qt passes the focus on this way for Tab and Backtab, and also when the control that had it
    // goes away; only a key's move brings the next control into view.
    if (KeyboardFocus::isHandlingKeys())
        return QScrollArea::focusNextPrevChild(next);
    return QWidget::focusNextPrevChild(next);
}

bool PanelScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == verticalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        overlayIndicator();
    else if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry(); // the content's minimum width may have changed
    return QScrollArea::eventFilter(watched, event);
}

void PanelScrollArea::overlayIndicator()
{
    // The indicator lies over the column's trailing padding instead of taking width from it, so
    // the column keeps its width (and nothing in it rewraps) when scrolling becomes possible.
    QScrollBar *bar = verticalScrollBar();
    // The scroll area shows and hides the bar's container rather than the bar.
    QWidget *container = bar->parentWidget();
    const bool shown = !container->isHidden();
    setViewportMargins(0, 0, shown ? -bar->sizeHint().width() : 0, 0);
    if (shown)
        container->raise();
}

} // namespace lumvar
