/*
 * Draws a fixed-size row of equally wide segments and turns clicks and Left/Right keys into index
 * reports. Input never changes m_selected itself: mouseReleaseEvent and keyPressEvent only call
 * the select callback, and the selection moves only when setSelectedIndex is called. sizeHint,
 * segmentRect, hit testing and painting all derive their geometry from segmentWidth, so they stay
 * in agreement. A press is remembered in m_pressed until the matching release.
 */
#include "ui/controls/SegmentedControl.h"

#include "ui/look/FocusRing.h"
#include "ui/look/PanelLook.h"
#include "ui/look/WheelGuard.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lumvar {

namespace {
constexpr int segmentPadding = 12;
constexpr int controlHeight = 22;
} // namespace

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent)
{
    setFont(PanelLook::font(PanelLook::bodySize, QFont::Medium));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_focusRing = new FocusRing(this);
    WheelGuard::install(this);
}

void SegmentedControl::setSegments(const QStringList &titles)
{
    // Equal titles return early and skip a relayout, which matters because
    // ResolutionOptionRow::sync resets the titles on every change.
    if (m_titles == titles)
        return;
    m_titles = titles;
    // Drops a selection that would point past the end, for example index 3 after the list shrinks
    // to three titles.
    if (m_selected >= m_titles.size())
        m_selected = -1;
    updateGeometry();
    update();
}

void SegmentedControl::setSelectedIndex(int index)
{
    // Any out-of-range index, such as -2 or the title count, is treated as no selection.
    if (index < -1 || index >= m_titles.size())
        index = -1;
    if (m_selected == index)
        return;
    m_selected = index;
    update();
}

void SegmentedControl::setOnSelect(std::function<void(int)> onSelect)
{
    m_onSelect = std::move(onSelect);
}

int SegmentedControl::segmentWidth() const
{
    // Equal segments, as wide as the widest title needs.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &title : m_titles)
        widest = std::max(widest, metrics.horizontalAdvance(title));
    // For example, a widest title of 40 px gives 64 px per segment, so three titles need 192 px in
    // sizeHint.
    return widest + 2 * segmentPadding;
}

QSize SegmentedControl::sizeHint() const
{
    return {m_titles.isEmpty() ? 0 : int(m_titles.size()) * segmentWidth(), controlHeight};
}

QSize SegmentedControl::minimumSizeHint() const
{
    // The minimum equals the hint, so a layout cannot squeeze the segments narrower than their
    // titles.
    return sizeHint();
}

QRect SegmentedControl::segmentRect(int index) const
{
    const int w = segmentWidth();
    // Segments sit side by side with no gap, at x = index * w, and each takes the widget's full
    // height.
    return {index * w, 0, w, height()};
}

int SegmentedControl::segmentAt(QPoint point) const
{
    for (int i = 0; i < m_titles.size(); ++i)
        if (segmentRect(i).contains(point))
            return i;
    return -1;
}

void SegmentedControl::mousePressEvent(QMouseEvent *event)
{
    // Only a left press records a segment. Any other button clears the pressed segment, so its
    // release selects nothing.
    m_pressed = event->button() == Qt::LeftButton ? segmentAt(event->position().toPoint()) : -1;
    update();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent *event)
{
    const int released = segmentAt(event->position().toPoint());
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    // Selection needs the press and the release on the same segment, so dragging off the segment
    // before releasing cancels it.
    if (pressed >= 0 && pressed == released && m_onSelect)
        m_onSelect(released);
}

void SegmentedControl::keyPressEvent(QKeyEvent *event)
{
    // Other keys, and any key when there are no segments, go to the base class.
    const int delta = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (delta == 0 || m_titles.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Clamping holds the edges: Left at index 0 stays at 0 and reports nothing. With no selection
    // (-1), both Right and Left give 0.
    const int next = std::clamp(m_selected + delta, 0, int(m_titles.size()) - 1);
    if (next != m_selected && m_onSelect)
        m_onSelect(next);
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    if (m_titles.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // The outline uses the hint width, not the widget width, so extra width the widget is given
    // stays unpainted. The half-pixel inset puts the 1 px stroke on pixel centres.
    const QRectF bounds = QRectF(0, 0, sizeHint().width(), height()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(PanelLook::hairline(), 1.0));
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.06f));
    painter.drawPath(PanelLook::roundedRect(bounds, 6));

    for (int i = 0; i < m_titles.size(); ++i) {
        const QRectF segment = QRectF(segmentRect(i)).adjusted(1.5, 1.5, -1.5, -1.5);
        if (i == m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(enabled ? QColor::fromRgbF(1, 1, 1, 0.22f) : QColor::fromRgbF(1, 1, 1, 0.1f));
            painter.drawPath(PanelLook::roundedRect(segment, 5));
        } else if (i > 0 && i - 1 != m_selected) {
            painter.setPen(QPen(PanelLook::hairline(), 1.0));
            const double x = segmentRect(i).left();
            painter.drawLine(QPointF(x, 5), QPointF(x, height() - 5));
        }
        painter.setPen(enabled ? PanelLook::primaryText() : PanelLook::tertiaryText());
        painter.drawText(segmentRect(i), Qt::AlignCenter, m_titles[i]);
    }
    m_focusRing->paint(painter, QRectF(0, 0, sizeHint().width(), height()), 6);
}

} // namespace lumvar
