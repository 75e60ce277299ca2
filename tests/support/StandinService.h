#pragma once

#include <QNetworkCookie>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumvar::test {

/// A fault for one route of the stand-in (the route covers every path below it). Leave a field
/// unset to leave that part of the answer alone; `error` set to JSON null answers {"error": null}.
struct StandinFault
{
    QString route;
    QString method; // empty: any method
    std::optional<int> status;
    std::optional<nlohmann::json> error;
    std::optional<QString> body;
    int delayMs = 0;
    bool truncate = false;
    bool drop = false;
    std::optional<int> times; // none: until cleared
};

struct StandinCookie
{
    QString name;
    QString value;
};

/// One request the stand-in received.
struct StandinRequest
{
    QString listener; // "api" or "storage"
    QString method;
    QString path;
    QString query;
    std::vector<std::pair<QString, QString>> headers;
    std::int64_t bodySize = 0;

    /// Case-insensitive; none when the header was not sent.
    [[nodiscard]] std::optional<QString> header(const QString &name) const;
};

/// Runs the stand-in service (the binary named by LUMVAR_STANDIN) on a free loopback port for
/// the life of the object. Control calls block briefly; they are for test set-up and checks, not
/// for code under test. Every failure throws std::runtime_error.
class StandinService
{
public:
    /// `arguments` are added to the command line, e.g. {"--job-polls", "2"}.
    explicit StandinService(const QStringList &arguments = {});
    ~StandinService();
    StandinService(const StandinService &) = delete;
    StandinService &operator=(const StandinService &) = delete;

    /// The stand-in's binary: LUMVAR_STANDIN, else the one this build made.
    [[nodiscard]] static QString program();

    /// The service root, "http://127.0.0.1:PORT" (no path).
    [[nodiscard]] QUrl baseUrl() const { return m_baseUrl; }

    void setFault(const StandinFault &fault);
    void clearFaults();
    /// "succeed", "fail" (with `error` as the job's message), "cancel" or "never-start"; applies
    /// to jobs created afterwards.
    void setJobOutcome(const QString &outcome, const QString &error = {});
    /// Signs in (making the account on first use) and returns the session cookie.
    StandinCookie createSession(const QString &email = QStringLiteral("editor@example.com"),
                                std::optional<std::int64_t> credits = std::nullopt);
    /// The session cookie as the web store holds it for the service's host.
    [[nodiscard]] QNetworkCookie storeCookie(const StandinCookie &session) const;
    void setCredits(std::int64_t credits, const QString &email = {}, const std::optional<QString> &planId = {},
                    const std::optional<QString> &subscriptionStatus = {});
    /// "newer", "same", "malformed", "missing" or "stall".
    void setAppcastMode(const QString &mode);
    /// Every request received since start or the last reset, oldest first; control calls excluded.
    [[nodiscard]] std::vector<StandinRequest> requests() const;
    /// The analytics batches received: {"contentEncoding", "contentType", "body"} each.
    [[nodiscard]] nlohmann::json analytics() const;
    /// Back to the initial state: no accounts, sessions, jobs, faults or recorded requests.
    void reset();

    /// A control call; returns the answer's JSON.
    nlohmann::json control(const char *method, const QString &path, const nlohmann::json &body = nullptr) const;

private:
    std::unique_ptr<QProcess> m_process;
    QUrl m_baseUrl;
};

} // namespace lumvar::test
