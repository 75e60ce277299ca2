/*
 * Overlays its parent with a dimmed backdrop and a centred alert card, driven by the presenter's
 * current alert. sync runs on each currentChanged. With an alert, it fills and places the card,
 * makes the layer take clicks, grabs the keyboard and fades in. Without one, it lets clicks
 * through, hands focus back and fades out, hiding only once the fade ends. Two animated values
 * multiply into the card's opacity: m_presence for the whole overlay and m_contentPresence for a
 * replacement alert fading in. Every dismissal goes through the presenter, whose change then comes
 * back into sync.
 */
#include "ui/shell/AppAlertLayer.h"

#include "ui/shell/AppAlertCard.h"
#include "ui/look/PanelLook.h"

#include "workflow/AppAlertPresenter.h"

#include <QEvent>
#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace lumvar {

namespace {

constexpr int shadowBlur = 18;
constexpr int shadowOffset = 8;

// A soft shadow without a blur pass: stacked rounded rectangles, each a little larger and
// fainter, add up to a falloff close to a blur of the given radius.
void paintShadow(QPainter &painter, const QRectF &card, double opacity)
{
    const QRectF base = card.translated(0, shadowOffset);
    constexpr int steps = shadowBlur / 2;
    for (int step = steps; step >= 1; --step) {
        // With shadowBlur 18, steps is 9 and spread equals step, so the rectangles grow from 1 to
        // 9 pixels around the offset card, painted largest first.
        const double spread = step * double(shadowBlur) / steps / 2.0;
        QColor color(0, 0, 0);
        // Each layer gets the same alpha, 0.4 × 1.6 / 9 ≈ 0.071 at full opacity. The darkness
        // builds up where layers overlap, so the outermost ring gets one layer and the area
        // nearest the card gets all nine.
        color.setAlphaF(float(std::clamp(0.4 * opacity / steps * 1.6, 0.0, 1.0)));
        painter.fillPath(PanelLook::roundedRect(base.adjusted(-spread, -spread, spread, spread),
                                                PanelLook::overlayRadius + spread),
                         color);
    }
}

} // namespace

AppAlertLayer::AppAlertLayer(AppAlertPresenter &presenter, QWidget *parent)
    : QWidget(parent)
    , m_presenter(presenter)
{
    setAccessibleName(QStringLiteral("Alert"));
    m_card = new AppAlertCard(this);
    m_cardOpacity = new QGraphicsOpacityEffect(m_card);
    // The effect fades the card itself. The scrim and shadow are painted by the layer, so they
    // fade through m_presence in paintEvent instead.
    m_card->setGraphicsEffect(m_cardOpacity);
    connect(m_card, &AppAlertCard::dismissRequested, this, &AppAlertLayer::dismiss);

    for (QVariantAnimation *animation : {&m_presenceAnimation, &m_contentAnimation}) {
        animation->setDuration(int(animationDuration.count()));
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    connect(&m_presenceAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_presence = value.toDouble();
        applyOpacity();
    });
    connect(&m_presenceAnimation, &QVariantAnimation::finished, this, [this] {
        // finished also follows a fade-in. Only when no alert is current has a fade-out just
        // ended.
        if (!m_presenter.current()) {
            // Faded out: from now on the layer is out of the way entirely.
            m_shown.reset();
            hide();
        }
    });
    connect(&m_contentAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_contentPresence = value.toDouble();
        applyOpacity();
    });

    if (parent) {
        // Watching the parent lets the layer follow the parent's resizes and notice new children.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    connect(&m_presenter, &AppAlertPresenter::currentChanged, this, &AppAlertLayer::sync);
    hide();
    // The layer starts hidden. If the presenter already holds an alert, this first sync shows it
    // at once.
    sync();
}

AppAlertLayer::~AppAlertLayer() = default;

bool AppAlertLayer::eventFilter(QObject *watched, QEvent *event)
{
    // A child added to the parent later would stack above the layer, so while an alert is visible
    // the layer raises itself back on top.
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded && isVisible())
            raise();
    }
    // The filter only watches; it never consumes the parent's events.
    return QWidget::eventFilter(watched, event);
}

void AppAlertLayer::sync()
{
    const std::optional<AppAlert> &current = m_presenter.current();
    if (current) {
        // The content fades in only when a different alert replaces one that is still partly on
        // screen. A first alert, or one after a full fade-out, uses only the overlay fade.
        const bool replacing = m_shown && m_shown->id != current->id && m_presence > 0.0;
        m_shown = current;
        m_card->setAlert(*current);
        placeCard();
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        if (isHidden()) {
            show();
            raise();
        }
        takeKeyboard();
        if (replacing) {
            m_contentAnimation.stop();
            m_contentAnimation.setStartValue(0.0);
            m_contentAnimation.setEndValue(1.0);
            m_contentAnimation.start();
        }
        // The fade-in is left running if it is already heading to 1. For example, at presence 0.4
        // while fading out, the animation restarts from 0.4 toward 1.0; at 0.4 while fading in, it
        // continues untouched.
        if (m_presence < 1.0 && m_presenceAnimation.endValue() != QVariant(1.0)) {
            m_presenceAnimation.stop();
            m_presenceAnimation.setStartValue(m_presence);
            m_presenceAnimation.setEndValue(1.0);
            m_presenceAnimation.start();
        }
        return;
    }
    // There is no alert and nothing on screen, as in the constructor's first sync, so there is
    // nothing to fade out.
    if (!m_shown)
        return;
    // Fading out: the card keeps the dismissed alert until it is gone, and clicks already pass.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    returnKeyboard();
    m_presenceAnimation.stop();
    // Starting from the current presence reverses a fade-in smoothly when the alert is dismissed
    // partway.
    m_presenceAnimation.setStartValue(m_presence);
    m_presenceAnimation.setEndValue(0.0);
    m_presenceAnimation.start();
}

void AppAlertLayer::dismiss()
{
    // The fade-out follows only from the presenter's currentChanged reaching sync.
    m_presenter.setCurrent(std::nullopt);
}

void AppAlertLayer::takeKeyboard()
{
    QAbstractButton *button = m_card->dismissButton();
    // Focus is allowed again here because returnKeyboard turns it off during the fade-out.
    button->setFocusPolicy(Qt::StrongFocus);
    QWidget *focused = QApplication::focusWidget();
    if (focused == button)
        return;
    // Only focus from outside the layer is remembered, so a later sync for a replacement alert
    // keeps the original widget to return to.
    if (focused && focused != this && !isAncestorOf(focused))
        m_returnFocus = focused;
    // Typing must not reach a prompt beneath the alert.
    button->setFocus(Qt::OtherFocusReason);
}

void AppAlertLayer::returnKeyboard()
{
    QAbstractButton *button = m_card->dismissButton();
    // While it fades out the card is no Tab stop any more.
    button->setFocusPolicy(Qt::NoFocus);
    const bool hadFocus = button->hasFocus();
    QPointer<QWidget> back = m_returnFocus;
    m_returnFocus.clear();
    // If focus has already left the button, it stays where it went. The remembered widget is
    // dropped either way.
    if (!hadFocus)
        return;
    // A deleted, hidden or disabled widget cannot take focus back, so the button simply lets go of
    // it.
    if (back && back->isVisible() && back->isEnabled())
        back->setFocus(Qt::OtherFocusReason);
    else
        button->clearFocus();
}

bool AppAlertLayer::focusNextPrevChild(bool next)
{
    // During the fade-out, or with no alert at all, the ordinary Tab chain applies.
    if (!m_presenter.current())
        return QWidget::focusNextPrevChild(next);
    // The card has one control; Tab and Backtab stay on it rather than reach the panel beneath.
    m_card->dismissButton()->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void AppAlertLayer::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // These keys dismiss only while an alert is current. During the fade-out they pass on like any
    // other key.
    if (m_presenter.current() && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppAlertLayer::applyOpacity()
{
    // For example, presence 1 with content presence 0.3 gives the card an opacity of 0.3, while
    // the scrim and shadow depend on presence alone.
    m_cardOpacity->setOpacity(m_presence * m_contentPresence);
    update();
}

void AppAlertLayer::placeCard()
{
    // The width is capped at 300 and at the layer's width minus 48, and is never negative. A layer
    // 320 wide gives 272, one 400 wide gives 300, and one 40 wide gives 0.
    const int cardWidth = std::max(0, std::min(AppAlertCard::preferredWidth, width() - 2 * sideMargin));
    // A new alert's text has only marked the card's layout for recomputing; its nested rows
    // still answer with the previous alert's heights until it is activated.
    m_card->layout()->activate();
    // Asking the height for the chosen width gives wrapped text its full height. The sizeHint is
    // only a fallback.
    const int cardHeight = m_card->layout()->hasHeightForWidth() ? m_card->layout()->totalHeightForWidth(cardWidth)
                                                                  : m_card->sizeHint().height();
    // The card is centred both ways, rounding down odd leftovers.
    m_card->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
    update();
}

void AppAlertLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void AppAlertLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor scrim = PanelLook::overlayScrim();
    // The scrim's own alpha is scaled by the overlay's presence, so it reaches zero once fully
    // faded out.
    scrim.setAlphaF(float(scrim.alphaF() * m_presence));
    painter.fillRect(rect(), scrim);
    paintShadow(painter, QRectF(m_card->geometry()), m_presence);
}

void AppAlertLayer::mousePressEvent(QMouseEvent *event)
{
    // Only presses on the backdrop arrive here; the card keeps its own.
    m_backdropPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void AppAlertLayer::mouseReleaseEvent(QMouseEvent *event)
{
    // A dismissal needs the left button pressed and released on the backdrop. A press there that
    // is released over the card or outside the layer does nothing.
    const bool click = m_backdropPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
                       && !m_card->geometry().contains(event->position().toPoint());
    m_backdropPressed = false;
    event->accept();
    // The flag is cleared and the event accepted before dismissing, because dismissing starts the
    // fade-out through the presenter.
    if (click)
        dismiss();
}

} // namespace lumvar
