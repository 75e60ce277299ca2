/*
 * Draws a message beside a checkmark symbol on a rounded dark card with a blurred drop shadow, and
 * animates it in and out. setPresented drives m_presence between 0 and 1 through a 180 ms
 * animation, and each value change triggers a repaint. paintEvent uses m_presence for both opacity
 * and a downward offset. The shadow is rendered into m_shadow once per widget size and cleared on
 * resize. sizeHint adds shadowMargins around a body measured from the message font.
 */
#include "ui/controls/ToastView.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace lumvar {

namespace {
constexpr int horizontalInset = 12;
constexpr int verticalInset = 10;
constexpr int symbolSpacing = 6;
constexpr int shadowBlur = 14;
constexpr int shadowOffset = 8;

QFont messageFont()
{
    return PanelLook::font(PanelLook::emphasisSize, QFont::DemiBold);
}

/// Three box blurs of the alpha channel come close to a Gaussian of the given radius.
QImage blurred(const QImage &source, int radius)
{
    // Premultiplied ARGB lets the scan lines be edited in place as QRgb values. The result keeps
    // only the blurred alpha, with black as the colour.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    // A radius of 14 gives box 4, a 9-pixel window. Each of the three passes blurs the columns
    // first and then the rows.
    const int box = std::max(1, radius / 3);
    std::vector<int> line;
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            const int length = horizontal ? w : h;
            const int lines = horizontal ? h : w;
            line.assign(std::size_t(length), 0);
            for (int l = 0; l < lines; ++l) {
                auto pixel = [&](int i) -> QRgb & {
                    return reinterpret_cast<QRgb *>(image.scanLine(horizontal ? l : i))[horizontal ? i : l];
                };
                // The line's alpha values are copied out first, so the running sum reads unblurred
                // values while the pixels are being overwritten.
                for (int i = 0; i < length; ++i)
                    line[std::size_t(i)] = qAlpha(pixel(i));
                int sum = 0;
                // Builds the starting window for pixel 0, repeating the edge value for positions
                // before the start.
                for (int i = -box; i <= box; ++i)
                    sum += line[std::size_t(std::clamp(i, 0, length - 1))];
                for (int i = 0; i < length; ++i) {
                    const int alpha = sum / (2 * box + 1);
                    pixel(i) = qRgba(0, 0, 0, alpha);
                    // Slides the window one step: it adds the entering value (clamped to the last
                    // pixel) and removes the leaving one (clamped to the first).
                    sum += line[std::size_t(std::min(i + box + 1, length - 1))];
                    sum -= line[std::size_t(std::max(i - box, 0))];
                }
            }
        }
    }
    return image;
}
} // namespace

ToastView::ToastView(QWidget *parent)
    : QWidget(parent)
{
    // Mouse events pass through to the widgets below, so the toast never blocks a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation.setDuration(180);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_presence = value.toDouble();
        update();
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // Hides the widget only after a withdrawal finishes. A finished presentation leaves it
        // shown.
        if (!m_presented)
            hide();
    });
    hide();
}

void ToastView::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    updateGeometry();
    adjustSize();
    update();
}

void ToastView::setPresented(bool presented)
{
    if (m_presented == presented)
        return;
    m_presented = presented;
    // Without a visible parent the change is applied at once and nothing is animated.
    const bool animate = parentWidget() && parentWidget()->isVisible();
    m_animation.stop();
    if (!animate) {
        m_presence = presented ? 1.0 : 0.0;
        setVisible(presented);
        return;
    }
    if (presented)
        show();
    // Starting from the current m_presence lets a reversal in mid-fade continue from where it is,
    // instead of jumping.
    m_animation.setStartValue(m_presence);
    m_animation.setEndValue(presented ? 1.0 : 0.0);
    m_animation.start();
}

QMargins ToastView::shadowMargins()
{
    // The shadow sits shadowOffset lower than the body, so the top margin shrinks and the bottom
    // margin grows: 14 on the left and right, 6 at the top and 22 at the bottom.
    return {shadowBlur, std::max(0, shadowBlur - shadowOffset), shadowBlur, shadowBlur + shadowOffset};
}

QSize ToastView::bodySize() const
{
    const QFontMetrics metrics(messageFont());
    const int box = Symbol::boxFor(PanelLook::emphasisSize);
    // The width is the two insets plus the symbol box, the spacing and the text advance: 24 + box
    // + 6 + text width.
    const int width = horizontalInset * 2 + box + symbolSpacing + metrics.horizontalAdvance(m_message);
    const int height = verticalInset * 2 + std::max(box, metrics.height());
    return {width, height};
}

QSize ToastView::sizeHint() const
{
    const QMargins margins = shadowMargins();
    return bodySize().grownBy(margins);
}

void ToastView::resizeEvent(QResizeEvent *event)
{
    // Clearing the cached shadow makes the next paintEvent rebuild it at the new size.
    m_shadow = {};
    QWidget::resizeEvent(event);
}

void ToastView::paintEvent(QPaintEvent *)
{
    if (m_presence <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_presence);
    // Slides up from below as it fades in.
    painter.translate(0, std::round((1.0 - m_presence) * (height() / 2.0)));

    const QMargins margins = shadowMargins();
    const QRectF body = QRectF(rect()).marginsRemoved(margins.toMarginsF());
    // The shadow shape is the body's rounded rect moved down by shadowOffset and filled with 35%
    // black, then blurred with the shadow radius.
    if (m_shadow.size() != size()) {
        QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter shapePainter(&shape);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.fillPath(PanelLook::roundedRect(body.translated(0, shadowOffset), PanelLook::cardRadius),
                              QColor::fromRgbF(0, 0, 0, 0.35f));
        shapePainter.end();
        m_shadow = blurred(shape, shadowBlur);
    }
    painter.drawImage(0, 0, m_shadow);
    painter.fillPath(PanelLook::roundedRect(body, PanelLook::cardRadius), QColor::fromRgbF(0.13f, 0.16f, 0.18f, 0.96f));

    const int box = Symbol::boxFor(PanelLook::emphasisSize);
    const QPointF symbolAt(body.left() + horizontalInset, body.center().y() - box / 2.0);
    painter.drawImage(symbolAt, Symbol::image(QStringLiteral("checkmark.circle.fill"), box, PanelLook::primaryText(),
                                              devicePixelRatioF()));
    painter.setFont(messageFont());
    painter.setPen(PanelLook::primaryText());
    // The text area runs from just after the symbol to the body's right inset and spans the body's
    // full height.
    const QRectF textRect(symbolAt.x() + box + symbolSpacing, body.top(), body.right() - horizontalInset - (symbolAt.x() + box + symbolSpacing),
                          body.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_message);
}

} // namespace lumvar
