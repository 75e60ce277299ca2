/*
 * Wraps plain text onto at most a fixed number of centred lines. linesFor lays the text out with
 * QTextLayout, keeps the first maxLines − 1 lines as wrapped, and puts all the rest on the last
 * line, elided at the end. heightForWidth is the number of lines times the line spacing, and
 * paintEvent centres the block vertically. Nothing is cached; each call lays the text out again.
 */
#include "ui/look/LineLimitedLabel.h"

#include "ui/look/PanelLook.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace lumvar {

LineLimitedLabel::LineLimitedLabel(int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_maxLines(std::max(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets layouts give the label more height as it narrows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LineLimitedLabel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void LineLimitedLabel::setColor(const QColor &color)
{
    PanelLook::setTextColor(*this, color);
    update();
}

QStringList LineLimitedLabel::linesFor(int width) const
{
    QStringList lines;
    // Empty text or a width of zero or less gives no lines, so a height of 0.
    if (m_text.isEmpty() || width <= 0)
        return lines;
    QString text = m_text;
    // A line separator breaks the line inside one paragraph, which is the only paragraph
    // QTextLayout lays out here.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    bool cut = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With a limit of 3, two lines are kept; at the third, its start is noted and the loop
        // stops; with a limit of 1 it stops at the very first line.
        if (lines.size() == m_maxLines - 1) {
            // The last line allowed takes the rest of the text, cut to fit.
            lastStart = line.textStart();
            cut = true;
            break;
        }
        // Trimming drops the spaces left at each wrap.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (cut) {
        QString rest = text.mid(lastStart);
        // Forced breaks inside the rest become spaces, so it stays one line.
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        lines << fontMetrics().elidedText(rest.trimmed(), Qt::ElideRight, width);
    }
    return lines;
}

int LineLimitedLabel::heightForWidth(int width) const
{
    return int(linesFor(width).size()) * fontMetrics().lineSpacing();
}

QSize LineLimitedLabel::sizeHint() const
{
    // The preferred width is the one-line width capped at 240; at least 1 is passed, because a
    // width of 0 would give no lines.
    const int width = std::min(fontMetrics().horizontalAdvance(m_text), 240);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    // One line high unless the text is empty.
    return {0, m_text.isEmpty() ? 0 : fontMetrics().lineSpacing()};
}

void LineLimitedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    const QStringList lines = linesFor(width());
    const int total = int(lines.size()) * metrics.lineSpacing();
    // A block taller than the widget starts at 0 and runs off the bottom.
    int y = std::max(0, (height() - total) / 2);
    for (const QString &line : lines) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

} // namespace lumvar
