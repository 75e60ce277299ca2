#include "ui/gates/LoginWebView.h"

#include "ui/gates/AuthBridgeEndpoint.h"
#include "ui/gates/AuthBridgeMessage.h"

#include <QFile>
#include <QJsonValue>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace lumvar {

namespace {

const QString endpointName = QStringLiteral("authBridge");

// Defines the handler the service's pages post to, in the page's own world so its scripts see
// it. The channel comes up asynchronously after the document starts, so posts made before then
// wait in a queue. The channel library is scoped to this function and leaves no global behind.
const char *const bridgeShim = R"js(
(function () {
  'use strict';
  %1
  var queue = [];
  var endpoint = null;
  var handler = Object.freeze({
    postMessage: function (body) {
      if (endpoint) endpoint.postMessage(body); else queue.push(body);
    }
  });
  var webkit = window.webkit || {};
  webkit.messageHandlers = webkit.messageHandlers || {};
  webkit.messageHandlers.authBridge = handler;
  window.webkit = webkit;
  var attempts = 0;
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      if (++attempts < 1000) setTimeout(connect, 10);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      endpoint = channel.objects.%2;
      var pending = queue;
      queue = [];
      pending.forEach(function (body) { endpoint.postMessage(body); });
    });
  }
  connect();
})();
)js";

QString bridgeScriptSource()
{
    static const QString source = [] {
        QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        const QString code = library.open(QIODevice::ReadOnly) ? QString::fromUtf8(library.readAll()) : QString();
        return QString::fromLatin1(bridgeShim).arg(code, endpointName);
    }();
    return source;
}

QWebEngineScript bridgeScript()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("lumvar-auth-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(bridgeScriptSource());
    return script;
}

} // namespace

LoginWebView::LoginWebView(const QUrl &url, QWebEngineProfile *websiteDataStore, const QUrl &serviceBaseURL,
                           Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_serviceBaseURL(serviceBaseURL)
    , m_callbacks(std::move(callbacks))
{
    m_page = new QWebEnginePage(websiteDataStore, this);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    m_page->scripts().insert(bridgeScript());

    m_endpoint = new AuthBridgeEndpoint(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(endpointName, m_endpoint);
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    connect(m_endpoint, &AuthBridgeEndpoint::posted, this, &LoginWebView::receive);

    // A page asking for a new window gets its address loaded here; no second view is ever made.
    connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        const QUrl target = request.requestedUrl();
        if (target.isValid() && !target.isEmpty())
            m_page->load(target);
    });

    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    applyStyling();

    m_loadTimer.setSingleShot(true);
    m_loadTimer.setInterval(loadTimeout);
    connect(&m_loadTimer, &QTimer::timeout, m_page, [page = m_page] { page->triggerAction(QWebEnginePage::Stop); });
    connect(m_page, &QWebEnginePage::loadFinished, &m_loadTimer, &QTimer::stop);
    m_page->load(url);
    m_loadTimer.start();
}

LoginWebView::~LoginWebView()
{
    // Cut the page off from the panel before anything goes: a script still running can no longer
    // reach the callbacks. The page goes before its view and both before the profile.
    if (m_endpoint)
        m_endpoint->disconnect(this);
    if (m_channel && m_endpoint)
        m_channel->deregisterObject(m_endpoint);
    if (m_page)
        m_page->setWebChannel(nullptr);
    m_loadTimer.stop();
    if (m_view)
        m_view->setPage(nullptr);
    delete m_page.data();
    delete m_view.data();
}

QColor LoginWebView::underPageColor()
{
    return QColor(22, 22, 24);
}

void LoginWebView::applyStyling()
{
    m_page->setBackgroundColor(underPageColor());
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Window, underPageColor());
    m_view->setPalette(palette);
    m_view->setAutoFillBackground(true);
}

void LoginWebView::receive(const QJsonValue &body)
{
    // The channel carries posts of the main frame only; the page it belongs to must still be one
    // of the service's when the post arrives.
    if (!m_page || !AuthBridgeMessage::isFromService(m_page->url(), m_serviceBaseURL))
        return;
    const std::optional<AuthBridgeMessage> message = AuthBridgeMessage::read(body);
    if (!message)
        return;

    std::function<void()> call;
    if (message->type == AuthBridgeMessage::Type::loginCompleted && m_callbacks.onLoginCompleted)
        call = m_callbacks.onLoginCompleted;
    else if (message->type == AuthBridgeMessage::Type::purchaseCompleted && m_callbacks.onPurchaseCompleted)
        call = [callback = m_callbacks.onPurchaseCompleted, sessionId = message->sessionId] { callback(sessionId); };
    if (!call)
        return;
    // Out of the engine's delivery: the callback may well remove this view.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

} // namespace lumvar
