#include "service/APIClient.h"

#include "log/Log.h"
#include "service/APIClientError.h"
#include "service/NullCookieJar.h"
#include "service/OneShotBody.h"
#include "service/ServiceAddress.h"
#include "service/TransportError.h"
#include "web/CookieSource.h"
#include "web/WebCookieMirror.h"
#include "web/WebProfile.h"

#include <LumvarBuildSettings.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>

namespace lumvar {

namespace {

QUrl checkedBaseURL(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw ConfigurationError(QStringLiteral("The service address is not a valid absolute URL."));
    if (!ServiceAddress::isAccepted(url))
        throw ConfigurationError(QStringLiteral("The service address must use https."));
    return url;
}

// Far above any record the service sends (a history of five jobs is a few KiB), and small enough
// that an endless or enormous answer is refused long before it weighs on the process.
constexpr qint64 answerBytesBound = 16 * 1024 * 1024;

// Qt's URL type decodes "%2E" to "." and drops dot segments both when resolving and when it
// writes the request line, so a path with a "." or ".." segment (an id from the service, however
// it is encoded) would reach another route. Such a path names no request we can send as written.
bool hasDotSegment(const QUrl &reference)
{
    const QStringList segments = reference.path(QUrl::FullyEncoded).split(u'/');
    return std::any_of(segments.cbegin(), segments.cend(), [](const QString &segment) {
        return segment == QLatin1String(".") || segment == QLatin1String("..");
    });
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    auto port = [](const QUrl &url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host() == b.host() && port(a) == port(b);
}

} // namespace

APIClientError errorForStatus(int status, const QByteArray &body)
{
    const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!json.is_discarded() && json.is_object()) {
        const auto it = json.find("error");
        if (it != json.end() && it->is_string())
            return APIClientError::server(QString::fromStdString(it->get<std::string>()));
    }
    return APIClientError::httpStatus(status);
}

APIClient::APIClient(const QUrl &baseURL, CookieSource &cookies, QWebEngineProfile *websiteDataStore,
                     QObject *parent)
    : QObject(parent)
    , m_baseURL(checkedBaseURL(baseURL))
    , m_cookies(cookies)
    , m_websiteDataStore(websiteDataStore)
{
    m_network.setCookieJar(new NullCookieJar(&m_network));
    // The Cookie header is set by hand and Qt copies it onto redirected requests: never follow a
    // redirect to another origin.
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_network.setAutoDeleteReplies(false);
}

APIClient::~APIClient() = default;

APIClient &APIClient::shared()
{
    // Owned by the application object, like the web profile whose cookies it reads.
    static auto *instance = [] {
        WebProfile &web = WebProfile::shared();
        return new APIClient(QUrl(QString::fromUtf8(build::serviceBaseURL)), web.cookies(), web.profile(),
                             QCoreApplication::instance());
    }();
    return *instance;
}

bool APIClient::cookieMatchesHost(const QNetworkCookie &cookie, const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    QString domain = cookie.domain().toLower();
    qsizetype start = 0;
    qsizetype end = domain.size();
    while (start < end && domain.at(start) == u'.')
        ++start;
    while (end > start && domain.at(end - 1) == u'.')
        --end;
    domain = domain.mid(start, end - start);
    return domain == host || host.endsWith(QLatin1Char('.') + domain);
}

QCoro::Task<QByteArray> APIClient::cookieHeaderFor(QUrl url)
{
    const QList<QNetworkCookie> cookies = co_await m_cookies.allCookies();
    QByteArray header;
    for (const QNetworkCookie &cookie : cookies) {
        if (!cookieMatchesHost(cookie, url))
            continue;
        if (!header.isEmpty())
            header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    co_return header;
}

QCoro::Task<TransferOutcome> APIClient::send(QString path, QString method, std::optional<QByteArray> body,
                                             std::chrono::milliseconds idle, bool logLine, CancelToken token)
{
    const QUrl reference(path, QUrl::TolerantMode);
    const QUrl url = reference.isValid() && !hasDotSegment(reference) ? m_baseURL.resolved(reference) : QUrl();
    if (!url.isValid() || url.isRelative())
        throw APIClientError::invalidURL(path);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", "application/json");

    const QByteArray cookieHeader = co_await cookieHeaderFor(url);
    if (!cookieHeader.isEmpty())
        request.setRawHeader("Cookie", cookieHeader);

    if (logLine)
        log::line("Lumvar: API %@ %@", {method, url.toString(QUrl::FullyEncoded)});

    // Redirects of a read are Qt's to follow (within the origin, by the manager's policy); those of
    // a one-shot request are followed here, as Qt would, each hop a new request.
    const TransferLimits limits{idle, m_timeouts.resource, answerBytesBound};
    for (int hopsLeft = request.maximumRedirectsAllowed();; --hopsLeft) {
        token.throwIfCancelled();
        QCoro::Task<TransferOutcome> transfer = NetworkTransfer::run(dispatch(request, method, body), limits, token);
        const TransferOutcome outcome = co_await std::move(transfer);
        if (method == QLatin1String("GET") || outcome.redirectTarget.isEmpty())
            co_return outcome;
        // The Cookie header is ours and travels with the request: it never goes to another origin.
        if (!isSameOrigin(outcome.redirectTarget, request.url()))
            throw TransportError::fromReply(QNetworkReply::InsecureRedirectError, false);
        if (hopsLeft == 0)
            throw TransportError::fromReply(QNetworkReply::TooManyRedirectsError, false);
        request.setUrl(outcome.redirectTarget);
        // A 307 or 308 means the server did not act and wants the same request at the new
        // address; the others point at an answer to be read there.
        if (outcome.status != 307 && outcome.status != 308) {
            method = QStringLiteral("GET");
            body.reset();
        }
    }
}

QNetworkReply *APIClient::dispatch(QNetworkRequest request, const QString &method, const std::optional<QByteArray> &body)
{
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (method == QLatin1String("GET"))
        return m_network.sendCustomRequest(request, method.toLatin1(), body.value_or(QByteArray()));

    // Anything but a read goes on the wire once: a connection lost before the answer is a network
    // error, never a second job or a second charge. Qt follows a 307 or 308 only by rewinding the
    // body too (and over HTTP/2 goes on with a body it could not rewind), so it follows nothing
    // here; `send` does.
    auto once = std::make_unique<OneShotBody>(body.value_or(QByteArray()));
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentLengthHeader, once->bytesAvailable());
    QNetworkReply *reply = m_network.sendCustomRequest(request, method.toLatin1(), once.get());
    once.release()->setParent(reply); // the reply reads from it until it is deleted
    return reply;
}

QCoro::Task<nlohmann::json> APIClient::requestJson(QString path, QString method, std::optional<QByteArray> body,
                                                   CancelToken token)
{
    const TransferOutcome outcome =
        co_await send(std::move(path), std::move(method), std::move(body), m_timeouts.request, true, std::move(token));
    if (!outcome.status || outcome.tooLarge)
        throw APIClientError::invalidResponse();
    if (!outcome.isSuccess())
        throw errorForStatus(*outcome.status, outcome.body);
    co_return parseJson(outcome.body);
}

QCoro::Task<void> APIClient::postWithoutResponse(QString path, CancelToken token)
{
    const TransferOutcome outcome = co_await send(std::move(path), QStringLiteral("POST"), std::nullopt,
                                                  m_timeouts.postWithoutResponse, false, std::move(token));
    if (!outcome.status || outcome.tooLarge)
        throw APIClientError::invalidResponse();
    if (!outcome.isSuccess())
        throw errorForStatus(*outcome.status, outcome.body);
}

QCoro::Task<void> APIClient::upload(QString filePath, QUrl uploadURL, std::map<QString, QString> headers,
                                    ProgressHandler onProgress, CancelToken token)
{
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read the file ") + QFileInfo(filePath).fileName() + QStringLiteral("."));

    QNetworkRequest request(uploadURL);
    // The file streams from disk: a 50 MiB clip is never held in memory.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());

    QNetworkReply *reply = m_network.put(request, file.get());
    file.release()->setParent(reply); // the reply may read from it until it is deleted
    NetworkTransfer::UploadProgress progress;
    if (onProgress) {
        progress = [onProgress = std::move(onProgress)](qint64 sent, qint64 total) {
            if (total > 0)
                onProgress(static_cast<double>(sent) / static_cast<double>(total));
        };
    }
    const TransferOutcome outcome =
        co_await NetworkTransfer::run(reply, TransferLimits{m_timeouts.upload, m_timeouts.resource, answerBytesBound},
                                      std::move(token), nullptr, std::move(progress));
    if (!outcome.status || outcome.tooLarge)
        throw APIClientError::invalidResponse();
    if (!outcome.isSuccess())
        throw APIClientError::httpStatus(*outcome.status);
}

QCoro::Task<void> APIClient::clearSessionCookies()
{
    const QList<QNetworkCookie> cookies = co_await m_cookies.allCookies();
    for (const QNetworkCookie &cookie : cookies) {
        if (cookieMatchesHost(cookie, m_baseURL))
            co_await m_cookies.deleteCookie(cookie);
    }
}

} // namespace lumvar
