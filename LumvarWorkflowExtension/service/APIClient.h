#pragma once

#include "async/CancelToken.h"
#include "service/APIClientError.h"
#include "service/APIResponse.h"
#include "service/JsonCodec.h"
#include "service/NetworkTransfer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

class QNetworkRequest;
class QWebEngineProfile;

namespace lumvar {

class CookieSource;

/// The only path to the cloud service. Sends JSON requests under one base address carrying the
/// web session's cookies (read afresh from the web data store for every request), maps every
/// answer to a record or a typed failure, uploads files to signed addresses, and clears the
/// service's cookies. It never retries, and never sends a POST again of its own accord: a request
/// that creates something fails with a network error when its connection is lost before the
/// answer. Redirects are followed within the service's origin only; a 307 or 308 to a POST is
/// followed with its body, since the server did not act on it. Answers are read into memory only
/// up to a bound far above any record. Main thread only; several operations may be in flight.
///
/// Failures: `APIClientError` for answers that are not a success (and `invalidResponse` for one
/// past the bound), `DecodingError` for a success whose body is not the record, `TransportError`
/// for time-outs and network failures, `Cancelled` when the caller's token ends the wait.
class APIClient final : public QObject
{
    Q_OBJECT
public:
    /// The per-request time-outs: how long a request may wait without progress, and the bound on
    /// any one transfer.
    struct Timeouts
    {
        std::chrono::milliseconds request{30000};
        std::chrono::milliseconds postWithoutResponse{60000};
        std::chrono::milliseconds upload{60000};
        std::chrono::milliseconds resource{1200000};
    };

    using ProgressHandler = std::function<void(double fraction)>;

    /// Throws `ConfigurationError` for a base address that is not absolute, or that is not https
    /// while its host is not loopback (the session cookie would travel in clear text).
    /// `cookies` must outlive the client; `websiteDataStore` is handed on to the sign-in views.
    APIClient(const QUrl &baseURL, CookieSource &cookies, QWebEngineProfile *websiteDataStore = nullptr,
              QObject *parent = nullptr);
    ~APIClient() override;

    /// The one client of the process, on the build settings' base address and the persistent web
    /// profile; made on first use (main thread) and never released.
    static APIClient &shared();

    [[nodiscard]] QUrl baseURL() const { return m_baseURL; }
    [[nodiscard]] QWebEngineProfile *websiteDataStore() const { return m_websiteDataStore; }

    /// For tests that need short time-outs.
    void setTimeouts(Timeouts timeouts) { m_timeouts = timeouts; }

    /// Sends `method` to `path` (resolved against the base address) and decodes the answer as `T`.
    template<typename T>
    QCoro::Task<T> request(QString path, QString method, std::optional<QByteArray> body = std::nullopt,
                           CancelToken token = CancelToken())
    {
        const nlohmann::json json =
            co_await requestJson(std::move(path), std::move(method), std::move(body), std::move(token));
        co_return decodeJson<T>(json);
    }

    /// POST without a body whose answer body is ignored (sign-out).
    QCoro::Task<void> postWithoutResponse(QString path, CancelToken token = CancelToken());

    /// PUTs the file at `filePath` to `uploadURL` as it is, streamed from disk, with exactly
    /// `headers` (no cookies, no headers of the client's own). `onProgress` gets the fraction
    /// sent whenever the total is known.
    QCoro::Task<void> upload(QString filePath, QUrl uploadURL, std::map<QString, QString> headers,
                             ProgressHandler onProgress = {}, CancelToken token = CancelToken());

    /// Deletes every cookie of the base address's host from the web data store, one at a time.
    /// Never fails and is not cancellable.
    QCoro::Task<void> clearSessionCookies();

    /// The cookie goes to `url` when its domain (lower-cased, dots trimmed from both ends) is the
    /// URL's host or a parent domain of it. Path, flags and expiry are not compared.
    [[nodiscard]] static bool cookieMatchesHost(const QNetworkCookie &cookie, const QUrl &url);

private:
    QCoro::Task<nlohmann::json> requestJson(QString path, QString method, std::optional<QByteArray> body,
                                            CancelToken token);
    QCoro::Task<TransferOutcome> send(QString path, QString method, std::optional<QByteArray> body,
                                      std::chrono::milliseconds idle, bool logLine, CancelToken token);
    QCoro::Task<QByteArray> cookieHeaderFor(QUrl url);
    QNetworkReply *dispatch(QNetworkRequest request, const QString &method, const std::optional<QByteArray> &body);

    QUrl m_baseURL;
    CookieSource &m_cookies;
    QWebEngineProfile *m_websiteDataStore = nullptr;
    QNetworkAccessManager m_network;
    Timeouts m_timeouts;
};

/// A build setting that cannot work, found when the client is made.
class ConfigurationError final : public Error
{
public:
    using Error::Error;
};

/// Turns a non-success answer into the client's error: the service's "error" string when the
/// body is a JSON object carrying one, else the status.
[[nodiscard]] APIClientError errorForStatus(int status, const QByteArray &body);

} // namespace lumvar
