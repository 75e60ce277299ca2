/*
 * Builds and draws the alert card: a header row with a warning symbol and the title, the message
 * beneath, and a dismiss button stretched across the width. setAlert fills the two wrapping labels
 * and the button, then marks the geometry stale so an owner can size the card to the new text. The
 * button's clicked signal is forwarded as dismissRequested. The card paints its own rounded
 * background with a hairline border, and it accepts mouse presses and releases itself so they stop
 * at the card.
 */
#include "ui/shell/AppAlertCard.h"

#include "ui/look/PanelButton.h"
#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

namespace {

// The dismiss button: its title centred across the card on the action blue.
class DismissButton final : public PanelButton
{
public:
    explicit DismissButton(QWidget *parent)
        : PanelButton(parent)
    {
        setFont(PanelLook::font(PanelLook::emphasisSize, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        // Expanding horizontally lets the card's layout stretch the button across its full width,
        // while the height stays the sizeHint's.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The text's advance plus 8 pixels on each side. For example, a title 60 wide in a font 17
        // high gives a hint of 76 by 33.
        return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 16};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // While the button is held down, the blue is darkened by a factor of 1.15 as press
        // feedback.
        painter.fillPath(PanelLook::roundedRect(QRectF(rect()), PanelLook::frameRadius),
                         isDown() ? PanelLook::actionBlue().darker(115) : PanelLook::actionBlue());
        painter.setPen(PanelLook::primaryText());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        paintFocusRing(painter, PanelLook::frameRadius, PanelLook::primaryText());
    }
};

QLabel *wrappingLabel(const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    PanelLook::setTextColor(*label, color);
    // Word wrap with a Preferred policy lets each label's height follow the width the layout gives
    // it.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

} // namespace

AppAlertCard::AppAlertCard(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleDescription(QStringLiteral("Alert"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14, PanelLook::warningYellow(), this),
                      0, Qt::AlignTop);
    m_title = wrappingLabel(PanelLook::font(PanelLook::buttonTitleSize, QFont::DemiBold), PanelLook::primaryText(), this);
    header->addWidget(m_title, 1, Qt::AlignTop);
    layout->addLayout(header);

    m_message = wrappingLabel(PanelLook::font(PanelLook::bodySize), PanelLook::messageText(), this);
    layout->addWidget(m_message);

    m_dismiss = new DismissButton(this);
    connect(m_dismiss, &QAbstractButton::clicked, this, &AppAlertCard::dismissRequested);
    layout->addWidget(m_dismiss);
}

void AppAlertCard::setAlert(const AppAlert &alert)
{
    m_title->setText(alert.title);
    m_message->setText(alert.message);
    m_dismiss->setText(alert.dismissTitle);
    m_dismiss->setAccessibleName(alert.dismissTitle);
    setAccessibleName(alert.title);
    // The button's sizeHint depends on its new text, so its geometry is marked stale. The card's
    // is marked too, so that whoever places the card measures it again.
    m_dismiss->updateGeometry();
    updateGeometry();
}

QString AppAlertCard::title() const
{
    return m_title->text();
}

QString AppAlertCard::message() const
{
    return m_message->text();
}

void AppAlertCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    painter.fillPath(PanelLook::roundedRect(frame, PanelLook::overlayRadius), QColor::fromRgbF(0.16f, 0.16f, 0.17f));
    painter.setPen(QPen(PanelLook::hairline(), 1));
    painter.setBrush(Qt::NoBrush);
    // The border is drawn half a pixel inside the rectangle, with the radius shrunk to match, so
    // the one-pixel line falls wholly within the card.
    painter.drawPath(PanelLook::roundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), PanelLook::overlayRadius - 0.5));
}

void AppAlertCard::mousePressEvent(QMouseEvent *event)
{
    // Accepting stops the press here, so a press on the card's empty areas never reaches the
    // parent. In AppAlertLayer it would otherwise count as a press on the backdrop.
    event->accept();
}

void AppAlertCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Releases are kept as well, so a release over the card never reaches the parent.
    event->accept();
}

} // namespace lumvar
