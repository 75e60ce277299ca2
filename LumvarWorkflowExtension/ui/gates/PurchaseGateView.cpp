/*
 * Builds the purchase gate: a header strip with a title and a close button, above a layered area
 * that holds the embedded pricing page with a busy overlay over it. The close button emits
 * closeRequested directly. The page's purchase callback leads to completePurchase, which disables
 * the close button, shows the overlay above the page and emits purchaseCompleted; a flag makes
 * every later report do nothing. The pricing page's URL is resolved from the client's base URL,
 * and the page runs on the client's web data store, so the session it sets is the one the client's
 * requests carry.
 */
#include "ui/gates/PurchaseGateView.h"

#include "ui/gates/GateBusyOverlay.h"
#include "ui/gates/LoginWebView.h"
#include "ui/look/FocusOrder.h"
#include "ui/look/PanelButton.h"
#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"

#include "service/APIClient.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

namespace {

// Side in pixels of the square close button, used for both its width and its height.
constexpr int closeButtonSide = 28;

// The header's close button: a bold cross on a faint rounded square.
class CloseButton final : public PanelButton
{
public:
    explicit CloseButton(QWidget *parent)
        : PanelButton(parent)
    {
        setFixedSize(closeButtonSide, closeButtonSide);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Close"));
    }

protected:
    // Paint order is the faint square, then the centred cross, then the focus ring; the opacity is
    // put back to 1.0 before the ring so that only the face dims when the button is disabled.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1.0 : 0.4);
        painter.fillPath(PanelLook::roundedRect(QRectF(rect()), PanelLook::frameRadius), PanelLook::hairline());
        // The cross's box is centred: in the 28-pixel button, a box of side b has its corner at
        // (28 − b) / 2 on each axis.
        const int box = Symbol::boxFor(11);
        QColor glyph = PanelLook::primaryText();
        glyph.setAlphaF(0.85f);
        painter.drawImage(QPointF((width() - box) / 2.0, (height() - box) / 2.0),
                          Symbol::image(QStringLiteral("xmark"), box, glyph, devicePixelRatioF()));
        painter.setOpacity(1.0);
        paintFocusRing(painter, PanelLook::frameRadius);
    }
};

// The header strip with its dark line along the bottom.
class GateHeader final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PanelLook::railBackground());
        // The bottom line is one pixel high at row height() − 1, black at alpha 51 of 255.
        painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(0, 0, 0, 51));
    }
};

// Gives each of its children its whole area: the page with the busy overlay above it.
class LayerStack final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The children are not in a layout, so each resize stretches every direct child over the whole
    // area; the overlay covers the page once it is shown and raised.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }
};

} // namespace

PurchaseGateView::PurchaseGateView(APIClient &apiClient, QWidget *parent)
    : QWidget(parent)
{
    // Filling from the Window role set just below paints the panel background wherever the
    // children draw nothing.
    setAutoFillBackground(true);
    // Parented to the gate, so the gate's subtree gets its own screen-order Tab chain.
    new FocusOrder(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, PanelLook::panelBackground());
    setPalette(palette);

    auto *header = new GateHeader(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 10, 14, 11);
    headerLayout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Buy Credits"), header);
    title->setFont(PanelLook::font(PanelLook::emphasisSize, QFont::DemiBold));
    PanelLook::setTextColor(*title, PanelLook::primaryText());
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    m_closeButton = new CloseButton(header);
    connect(m_closeButton, &QAbstractButton::clicked, this, &PurchaseGateView::closeRequested);
    headerLayout->addWidget(m_closeButton);

    m_webArea = new LayerStack(this);
    const QUrl base = apiClient.baseURL();
    LoginWebView::Callbacks callbacks;
    // Only the purchase callback is set, so login messages from the page are not acted on; the
    // session id is dropped.
    callbacks.onPurchaseCompleted = [this](const std::optional<QString> &) { completePurchase(); };
    m_webView = new LoginWebView(base.resolved(QUrl(QStringLiteral("ext/pricing"))), apiClient.websiteDataStore(),
                                 base, std::move(callbacks), m_webArea);
    // The overlay starts hidden and is only shown by completePurchase.
    m_busyOverlay = new GateBusyOverlay(QStringLiteral("Updating credits…"), m_webArea);
    m_busyOverlay->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    // A stretch of 1 gives the web area all the height the header leaves.
    layout->addWidget(m_webArea, 1);
}

PurchaseGateView::~PurchaseGateView() = default;

void PurchaseGateView::completePurchase()
{
    // A second report returns here, so purchaseCompleted is emitted at most once per gate.
    if (m_isCompletingPurchase)
        return;
    m_isCompletingPurchase = true;
    // The close button stays disabled and the overlay stays up until the panel removes the gate.
    m_closeButton->setEnabled(false);
    m_busyOverlay->show();
    // Raising puts the overlay above the page whatever the stacking order of the area's children.
    m_busyOverlay->raise();
    Q_EMIT purchaseCompleted();
}

} // namespace lumvar
