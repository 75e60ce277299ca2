#pragma once

#include "ui/gates/LoginWebView.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace lumvar {

class APIClient;
class GateBusyOverlay;

/// The service's pricing page laid over the signed-in screen, under a header with a close
/// button. A completed purchase is reported once; from then on the gate stays busy until the
/// panel removes it. Main thread only.
class PurchaseGateView final : public QWidget
{
    Q_OBJECT
public:
    /// `apiClient` must outlive the gate.
    explicit PurchaseGateView(APIClient &apiClient, QWidget *parent = nullptr);
    ~PurchaseGateView() override;

    [[nodiscard]] bool isCompletingPurchase() const { return m_isCompletingPurchase; }
    [[nodiscard]] LoginWebView *webView() const { return m_webView; }
    [[nodiscard]] QAbstractButton *closeButton() const { return m_closeButton; }

    /// The page reported a completed purchase; the session id is not used.
    void completePurchase();

Q_SIGNALS:
    void closeRequested();
    /// The panel answers by closing the gate and re-reading the credit balance.
    void purchaseCompleted();

private:
    QPointer<LoginWebView> m_webView;
    QWidget *m_webArea = nullptr;
    GateBusyOverlay *m_busyOverlay = nullptr;
    QAbstractButton *m_closeButton = nullptr;
    bool m_isCompletingPurchase = false;
};

} // namespace lumvar
