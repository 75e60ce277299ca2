/*
 * Paints the drag-hint pill: a hand symbol and one line of white text on a capsule scrim. It
 * ignores the mouse, keeps a fixed size computed from its font, and routes each paint through
 * m_picture with draw as the painting step.
 */
#include "ui/workspaces/HistoryDragHint.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"

#include <QFontMetrics>
#include <QPainter>

namespace lumvar {

namespace {
constexpr double textSize = 10;
constexpr int spacing = 5;
constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 5;

QFont hintFont()
{
    return PanelLook::font(textSize, QFont::DemiBold);
}
} // namespace

HistoryDragHint::HistoryDragHint(QWidget *parent)
    : QWidget(parent)
{
    // Clicks and drags pass through to the widgets beneath, so pressing on the pill still reaches
    // the card's drag source.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString HistoryDragHint::text() const
{
    return QStringLiteral("Drag result back to your timeline");
}

QSize HistoryDragHint::sizeHint() const
{
    const QFontMetrics metrics(hintFont());
    const int box = Symbol::boxFor(textSize);
    // Padding, symbol, gap and text advance sit side by side. The height is the taller of the
    // symbol and the text line, plus 5 above and 5 below.
    return {2 * horizontalPadding + box + spacing + metrics.horizontalAdvance(text()),
            2 * verticalPadding + std::max(box, metrics.height())};
}

void HistoryDragHint::paintEvent(QPaintEvent *)
{
    // The pill lies over a playing video and repaints with each of its frames.
    QPainter painter(this);
    m_picture.paint(painter, *this, [this](QPainter &pill) { draw(pill); });
}

void HistoryDragHint::draw(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    // A radius of half the height makes both ends fully round.
    painter.fillPath(PanelLook::roundedRect(bounds, bounds.height() / 2), PanelLook::overlayScrim());
    const int box = Symbol::boxFor(textSize);
    const QPointF symbolAt(horizontalPadding, bounds.center().y() - box / 2.0);
    painter.drawImage(QRectF(symbolAt, QSizeF(box, box)),
                      Symbol::image(QStringLiteral("hand.draw"), box, Qt::white, devicePixelRatioF()));
    painter.setFont(hintFont());
    painter.setPen(Qt::white);
    const double textLeft = symbolAt.x() + box + spacing;
    // Because the fixed size policy keeps sizeHint's width, this rectangle is exactly as wide as
    // the text's advance.
    painter.drawText(QRectF(textLeft, 0, bounds.width() - textLeft - horizontalPadding, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace lumvar
