/*
 * Builds the update banner strip: an icon, a bold title above a one-line detail naming the
 * version, an Update button, and a close button only when a dismiss callback is given. The two
 * helper widgets size and draw themselves so that long text never widens the panel; the detail is
 * elided instead. An Update click runs its callback only when one was given.
 */
#include "ui/shell/UpdateBannerView.h"

#include "ui/look/PanelButton.h"
#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"
#include "ui/look/SymbolButton.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

namespace {

// One line, elided at the end when the strip is narrow; it never asks the panel to be wider.
class OneLineLabel final : public QWidget
{
public:
    OneLineLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_text(text)
        , m_color(color)
    {
        setFont(font);
        // Ignored horizontally: the layout gives the label whatever width is left, and
        // minimumSizeHint below asks for zero width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(m_text), metrics.height()};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_color);
        // The text is elided against the width actually assigned, on every paint, so a resize
        // re-elides with no extra bookkeeping.
        const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    QString m_text;
    QColor m_color;
};

// "Update": white text on the control blue.
class UpdateButton final : public PanelButton
{
public:
    explicit UpdateButton(QWidget *parent)
        : PanelButton(parent)
    {
        setText(QStringLiteral("Update"));
        setFont(PanelLook::font(PanelLook::statusSize, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Adds 10 points of padding on each side and 5 above and below the text.
        return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(PanelLook::roundedRect(QRectF(rect()), PanelLook::thumbnailRadius),
                         isDown() ? PanelLook::controlBlue().darker(115) : PanelLook::controlBlue());
        painter.setPen(PanelLook::primaryText());
        painter.drawText(rect(), Qt::AlignCenter, text());
        paintFocusRing(painter, PanelLook::thumbnailRadius, PanelLook::primaryText());
    }
};

// A line break in the version would break the detail's single line, so each carriage return and
// line feed becomes a space.
QString singleLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

UpdateBannerView::UpdateBannerView(const QString &version, std::function<void()> onUpdate,
                                   std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_detail(QStringLiteral("Version %1 is ready to install").arg(singleLine(version)))
{
    // The banner never raises the panel's minimum width. Its height is fixed by its contents.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 9, 12, 10); // the last point is the bottom line's
    layout->setSpacing(10);
    layout->addWidget(new SymbolView(QStringLiteral("arrow.down.app.fill"), 13, PanelLook::infoBlue(), this), 0,
                      Qt::AlignVCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto *title = new QLabel(QStringLiteral("Update available"), this);
    title->setFont(PanelLook::font(PanelLook::bodySize, QFont::DemiBold));
    PanelLook::setTextColor(*title, PanelLook::primaryText());
    lines->addWidget(title);
    QColor detailColor = PanelLook::primaryText();
    detailColor.setAlphaF(0.7f);
    lines->addWidget(new OneLineLabel(m_detail, PanelLook::font(PanelLook::statusSize), detailColor, this));
    layout->addLayout(lines, 1);

    m_update = new UpdateButton(this);
    // The callback is moved into the handler. A null callback makes the button do nothing.
    connect(m_update, &QAbstractButton::clicked, this, [onUpdate = std::move(onUpdate)] {
        if (onUpdate)
            onUpdate();
    });
    layout->addWidget(m_update, 0, Qt::AlignVCenter);

    // Without a dismiss callback, no close button is made and m_dismiss is not set here.
    if (onDismiss) {
        auto *dismiss = new SymbolButton(QStringLiteral("xmark"), 9, PanelLook::dismissGlyph(), 22, this);
        dismiss->setToolTip(QStringLiteral("Dismiss"));
        dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        connect(dismiss, &QAbstractButton::clicked, this, std::move(onDismiss));
        m_dismiss = dismiss;
        layout->addWidget(dismiss, 0, Qt::AlignVCenter);
    }
}

void UpdateBannerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.16f, 0.18f, 0.24f));
    // The bottom hairline takes the last pixel row, which is why the layout's bottom margin of 10
    // is one point larger than the top margin of 9.
    painter.fillRect(QRect(0, height() - 1, width(), 1), PanelLook::hairline());
}

} // namespace lumvar
