#include "support/StandinService.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <httplib.h>

#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>

namespace lumvar::test {

namespace {

std::string text(const QString &value)
{
    return value.toStdString();
}

QString qtext(const nlohmann::json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

std::optional<QString> StandinRequest::header(const QString &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

QString StandinService::program()
{
    return qEnvironmentVariable("LUMVAR_STANDIN", QStringLiteral(LUMVAR_STANDIN_PATH));
}

StandinService::StandinService(const QStringList &arguments)
    : m_process(std::make_unique<QProcess>())
{
    const QString program = StandinService::program();
    if (program.isEmpty())
        throw std::runtime_error("LUMVAR_STANDIN does not name the stand-in service binary");
    m_process->setProgram(program);
    m_process->setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The service goes with the test process even when a test crashes.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start();
    if (!m_process->waitForStarted(10000))
        throw std::runtime_error("the stand-in service did not start");

    static const QRegularExpression listening(QStringLiteral("^LISTENING (http://127\\.0\\.0\\.1:\\d+)\\s*$"));
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine());
            const auto match = listening.match(line);
            if (match.hasMatch()) {
                m_baseUrl = QUrl(match.captured(1));
                return;
            }
        }
    }
    throw std::runtime_error("the stand-in service did not report its address");
}

StandinService::~StandinService()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

nlohmann::json StandinService::control(const char *method, const QString &path, const nlohmann::json &body) const
{
    httplib::Client client("127.0.0.1", m_baseUrl.port());
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    const std::string payload = body.is_null() ? std::string() : body.dump();
    const httplib::Result result = std::string_view(method) == "GET"
                                       ? client.Get(text(path))
                                       : client.Post(text(path), payload, "application/json");
    if (!result)
        throw std::runtime_error("control call " + text(path) + " failed: " + httplib::to_string(result.error()));
    if (result->status != 200)
        throw std::runtime_error("control call " + text(path) + " answered " + std::to_string(result->status) + ": " +
                                 result->body);
    return nlohmann::json::parse(result->body);
}

void StandinService::setFault(const StandinFault &fault)
{
    nlohmann::json body = {{"route", text(fault.route)}, {"delayMs", fault.delayMs}, {"truncate", fault.truncate},
                           {"drop", fault.drop}};
    if (!fault.method.isEmpty())
        body["method"] = text(fault.method);
    if (fault.status)
        body["status"] = *fault.status;
    if (fault.error)
        body["error"] = *fault.error;
    if (fault.body)
        body["body"] = text(*fault.body);
    if (fault.times)
        body["times"] = *fault.times;
    control("POST", QStringLiteral("/_control/fault"), body);
}

void StandinService::clearFaults()
{
    control("POST", QStringLiteral("/_control/fault/clear"), nlohmann::json::object());
}

void StandinService::setJobOutcome(const QString &outcome, const QString &error)
{
    control("POST", QStringLiteral("/_control/job-outcome"), {{"outcome", text(outcome)}, {"error", text(error)}});
}

StandinCookie StandinService::createSession(const QString &email, std::optional<std::int64_t> credits)
{
    nlohmann::json body = {{"email", text(email)}};
    if (credits)
        body["credits"] = *credits;
    const nlohmann::json answer = control("POST", QStringLiteral("/_control/session"), body);
    return {qtext(answer["name"]), qtext(answer["value"])};
}

QNetworkCookie StandinService::storeCookie(const StandinCookie &session) const
{
    QNetworkCookie cookie(session.name.toUtf8(), session.value.toUtf8());
    cookie.setDomain(m_baseUrl.host());
    cookie.setPath(QStringLiteral("/"));
    return cookie;
}

void StandinService::setCredits(std::int64_t credits, const QString &email, const std::optional<QString> &planId,
                                const std::optional<QString> &subscriptionStatus)
{
    nlohmann::json body = {{"credits", credits}, {"email", text(email)}};
    if (planId)
        body["activePlanId"] = text(*planId);
    if (subscriptionStatus)
        body["subscriptionStatus"] = text(*subscriptionStatus);
    control("POST", QStringLiteral("/_control/credits"), body);
}

void StandinService::setAppcastMode(const QString &mode)
{
    control("POST", QStringLiteral("/_control/appcast"), {{"mode", text(mode)}});
}

std::vector<StandinRequest> StandinService::requests() const
{
    std::vector<StandinRequest> list;
    const nlohmann::json answer = control("GET", QStringLiteral("/_control/requests"));
    for (const nlohmann::json &entry : answer["requests"]) {
        StandinRequest request;
        request.listener = qtext(entry["listener"]);
        request.method = qtext(entry["method"]);
        request.path = qtext(entry["path"]);
        request.query = qtext(entry["query"]);
        request.bodySize = entry["bodySize"].get<std::int64_t>();
        for (const nlohmann::json &header : entry["headers"])
            request.headers.emplace_back(qtext(header["name"]), qtext(header["value"]));
        list.push_back(std::move(request));
    }
    return list;
}

nlohmann::json StandinService::analytics() const
{
    return control("GET", QStringLiteral("/_control/analytics"))["batches"];
}

void StandinService::reset()
{
    control("POST", QStringLiteral("/_control/reset"), nlohmann::json::object());
}

} // namespace lumvar::test
