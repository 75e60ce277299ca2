#pragma once

#include "ui/gates/AuthBridgeEndpoint.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QJsonValue;
class QWebEngineProfile;

namespace lumvar {

/// The service's sign-in or pricing page, embedded. It runs on the web data store the service
/// client reads its cookies from, so the session a page sets is the one every later request
/// carries. Pages tell the panel they are done through `window.webkit.messageHandlers.authBridge`
/// in the main frame; a post is believed only from a page of the service itself (scheme, host
/// and port of `serviceBaseURL`), and only a message of a kind this view was given a callback for
/// is acted on. Links that open a new window load here instead. Main thread only.
class LoginWebView final : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void()> onLoginCompleted;
        /// With the purchase's session id, when the page gave one.
        std::function<void(std::optional<QString>)> onPurchaseCompleted;
    };

    /// How long the first load may take before it is stopped.
    static constexpr std::chrono::seconds loadTimeout{60};

    /// Starts loading `url` at once. `websiteDataStore` must outlive the view. The callbacks are
    /// fixed for the view's life and are called from the event loop, never inside the engine's
    /// delivery, so they may remove this view.
    LoginWebView(const QUrl &url, QWebEngineProfile *websiteDataStore, const QUrl &serviceBaseURL,
                 Callbacks callbacks, QWidget *parent = nullptr);
    ~LoginWebView() override;

    [[nodiscard]] QWebEnginePage *page() const { return m_page; }

    /// What shows where the page draws nothing.
    [[nodiscard]] static QColor underPageColor();

private:
    void applyStyling();
    void receive(const QJsonValue &body);

    QUrl m_serviceBaseURL;
    Callbacks m_callbacks;
    QPointer<QWebEnginePage> m_page;
    QPointer<QWebEngineView> m_view;
    QPointer<QWebChannel> m_channel;
    QPointer<AuthBridgeEndpoint> m_endpoint;
    QTimer m_loadTimer;
};

} // namespace lumvar
