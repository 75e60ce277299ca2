/*
 * Draws the empty source-clip card and animates it between its default and highlighted looks.
 * setHighlighted swaps the hint text at once and runs m_animation from the current m_amount
 * towards 0 or 1. Every animation step goes through applyAmount, which stores the amount,
 * recolours the symbol and repaints. paintEvent then blends the fill and the dashed border from
 * that same amount, so all three colours move together.
 */
#include "ui/workspaces/DropPlaceholder.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

namespace {
constexpr double borderWidth = 1.5;

QColor blend(const QColor &from, const QColor &to, double amount)
{
    // This is straight per-channel interpolation, alpha included: amount 0 gives from, 1 gives to,
    // and 0.25 between a red of 0.2 and 0.8 gives 0.35.
    const auto mix = [amount](float a, float b) { return a + (b - a) * float(amount); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

QColor quietBorder()
{
    // The default border end of the blend is white at 18% opacity.
    QColor color = Qt::white;
    color.setAlphaF(0.18f);
    return color;
}
} // namespace

DropPlaceholder::DropPlaceholder(Colors colors, QWidget *parent)
    : QWidget(parent)
    , m_colors(std::move(colors))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(8);
    layout->addStretch();
    m_symbol = new SymbolView(QStringLiteral("square.and.arrow.down.on.square"), 24, PanelLook::secondaryText(), this);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignHCenter);
    m_text->setFont(PanelLook::font(10));
    PanelLook::setTextColor(*m_text, PanelLook::secondaryText());
    layout->addWidget(m_text);
    layout->addStretch();
    // m_highlighted is still false here, so the card starts with the drag instruction.
    m_text->setText(hintText());

    m_animation.setDuration(animationMs);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyAmount(value.toDouble()); });
}

QString DropPlaceholder::hintText() const
{
    return m_highlighted ? QStringLiteral("Release to load clip")
                         : QStringLiteral("Drag a video clip here from Final Cut Pro library");
}

void DropPlaceholder::setHighlighted(bool highlighted)
{
    // A repeated call with the same state returns here, so it does not restart the blend.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    m_text->setText(hintText());
    m_animation.stop();
    const double target = highlighted ? 1.0 : 0.0;
    // A hidden card jumps straight to the end look, so it is already right when shown.
    if (!isVisible()) {
        applyAmount(target);
        return;
    }
    // From wherever a blend in progress got to, so a quick leave does not jump.
    m_animation.setStartValue(m_amount);
    // The duration stays 150 ms even from a partial blend: leaving at 0.6 runs from 0.6 to 0 over
    // the full time.
    m_animation.setEndValue(target);
    m_animation.start();
}

void DropPlaceholder::applyAmount(double amount)
{
    m_amount = amount;
    // Only the symbol's colour blends; the hint label keeps its colour and only switches text.
    m_symbol->setColor(blend(PanelLook::secondaryText(), m_colors.highlight, amount));
    update();
}

QColor DropPlaceholder::currentFill() const
{
    return blend(m_colors.defaultBackground, m_colors.highlightedBackground, m_amount);
}

QColor DropPlaceholder::currentBorder() const
{
    return blend(quietBorder(), m_colors.borderHighlight, m_amount);
}

void DropPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    painter.fillPath(PanelLook::roundedRect(bounds, PanelLook::frameRadius), currentFill());
    // Stroked inside the edge: the path is inset by half the pen.
    QPen pen(currentBorder(), borderWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt counts dashes in pen widths.
    pen.setDashPattern({5.0 / borderWidth, 4.0 / borderWidth});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double half = borderWidth / 2;
    // The rectangle is inset by 0.75 on each side and the radius is reduced by the same amount, so
    // the stroke's outer edge meets the fill's rounded edge.
    painter.drawPath(PanelLook::roundedRect(bounds.adjusted(half, half, -half, -half), PanelLook::frameRadius - half));
}

} // namespace lumvar
