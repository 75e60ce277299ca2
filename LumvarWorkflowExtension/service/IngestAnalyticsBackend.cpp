#include "service/IngestAnalyticsBackend.h"

#include "log/Log.h"
#include "service/Gzip.h"
#include "service/NullCookieJar.h"
#include "service/ServiceAddress.h"
#include "service/TransportError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QUuid>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {

constexpr int uploadTimeoutMs = 30000;

const QString anonymousIDKey = u"analyticsAnonymousId"_s;

QString newAnonymousID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The user's settings (the same file as the panel's preferences): the anonymous id lives there
// so that one person stays one person across launches until they sign out.
std::unique_ptr<QSettings> userSettings()
{
    return std::make_unique<QSettings>(u"Lumvar"_s, u"LumvarWorkflowExtension"_s);
}

QString storedAnonymousID()
{
    const auto settings = userSettings();
    QString id = settings->value(anonymousIDKey).toString();
    if (id.isEmpty()) {
        id = newAnonymousID();
        settings->setValue(anonymousIDKey, id);
    }
    return id;
}

QString renewedAnonymousID()
{
    QString id = newAnonymousID();
    userSettings()->setValue(anonymousIDKey, id);
    return id;
}

// Only a failure that may pass is worth sending again: a redirect or a refusal (bad token,
// malformed batch) would come back the same every minute.
bool isWorthRetrying(int status)
{
    return status == 408 || status == 429 || status >= 500;
}

} // namespace

IngestAnalyticsBackend::IngestAnalyticsBackend(QUrl ingestURL, QObject *parent)
    : QObject(parent)
    , m_ingestURL(std::move(ingestURL))
    , m_distinctId(storedAnonymousID())
{
    m_network.setCookieJar(new NullCookieJar(&m_network));
    // The body carries the token: a redirect must not carry it anywhere else.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_flushTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_flushTimer, &QTimer::timeout, this, &IngestAnalyticsBackend::flush);
    // Otherwise what a short session tracked (its "Extension Opened" included) would be lost.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { flushBeforeQuit(); });
}

IngestAnalyticsBackend::~IngestAnalyticsBackend()
{
    // The network manager deletes an unfinished reply when it goes; nothing may call back here.
    if (m_inFlight)
        m_inFlight->disconnect(this);
}

void IngestAnalyticsBackend::initialize(const AnalyticsOptions &options)
{
    if (m_initialized)
        return;
    m_initialized = true;
    if (options.token.isEmpty())
        return;
    // The batch carries the token and the editor's e-mail: never in clear text off this machine.
    if (!ServiceAddress::isAccepted(m_ingestURL)) {
        log::line("Lumvar: analytics disabled · the ingest address must use https");
        return;
    }
    m_sending = true;
    m_token = options.token;
    m_compress = options.compressUploads;
    m_superProperties = options.superProperties;
    m_flushTimer.start(std::max(options.flushInterval, std::chrono::milliseconds(1)));
}

void IngestAnalyticsBackend::track(const QString &event, const AnalyticsProperties &properties)
{
    if (!m_sending)
        return;
    AnalyticsProperties merged = m_superProperties;
    for (const auto &[key, value] : properties)
        merged.insert_or_assign(key, value);
    nlohmann::json json = toJson(merged);
    json["distinct_id"] = m_distinctId.toStdString();
    json["time"] = QDateTime::currentMSecsSinceEpoch();
    // Lets the ingest drop the copies a retried batch may bring.
    json["$insert_id"] = newAnonymousID().toStdString();
    enqueue({false, {{"event", event.toStdString()}, {"properties", std::move(json)}}});
}

void IngestAnalyticsBackend::registerSuperProperties(const AnalyticsProperties &properties)
{
    for (const auto &[key, value] : properties)
        m_superProperties.insert_or_assign(key, value);
}

void IngestAnalyticsBackend::identify(const QString &distinctId, bool usePeople)
{
    m_distinctId = distinctId;
    m_usePeople = usePeople;
}

void IngestAnalyticsBackend::setProfileProperty(const QString &key, const AnalyticsValue &value)
{
    if (!m_sending || !m_usePeople)
        return;
    nlohmann::json set = nlohmann::json::object();
    set[key.toStdString()] = toJson(value);
    enqueue({true, {{"$distinct_id", m_distinctId.toStdString()}, {"$set", std::move(set)}}});
}

void IngestAnalyticsBackend::reset()
{
    m_distinctId = renewedAnonymousID();
    m_usePeople = false;
    m_superProperties.clear();
}

void IngestAnalyticsBackend::enqueue(Record record)
{
    m_queue.push_back(std::move(record));
    while (m_queue.size() > maxQueuedRecords)
        m_queue.pop_front();
}

QByteArray IngestAnalyticsBackend::batchBody(const std::vector<Record> &batch) const
{
    nlohmann::json events = nlohmann::json::array();
    nlohmann::json profiles = nlohmann::json::array();
    for (const Record &record : batch)
        (record.isProfile ? profiles : events).push_back(record.payload);
    const nlohmann::json body = {{"token", m_token.toStdString()}, {"events", std::move(events)},
                                 {"profiles", std::move(profiles)}};
    return QByteArray::fromStdString(body.dump());
}

void IngestAnalyticsBackend::flush()
{
    if (!m_sending || m_inFlight || m_queue.empty())
        return;
    std::vector<Record> batch(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(m_queue.end()));
    m_queue.clear();

    QNetworkRequest request(m_ingestURL);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(uploadTimeoutMs);
    QByteArray body = batchBody(batch);
    if (m_compress) {
        if (auto compressed = gzipCompress(body)) {
            body = std::move(*compressed);
            request.setRawHeader("Content-Encoding", "gzip");
        }
    }
    QNetworkReply *reply = m_network.post(request, body);
    m_inFlight = reply;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, batch = std::move(batch)]() mutable { finishPost(reply, std::move(batch)); });
}

void IngestAnalyticsBackend::flushBeforeQuit(std::chrono::milliseconds limit)
{
    if (m_flushedBeforeQuit || !m_sending)
        return;
    m_flushedBeforeQuit = true;
    m_flushTimer.stop();
    const QDeadlineTimer deadline(limit);
    // A post under way goes first (a failed one comes back into the queue), then whatever is
    // queued goes out as one last batch. Nothing is sent twice, and quitting never waits longer
    // than the limit for a slow or silent ingest.
    if (m_inFlight)
        waitForPost(deadline);
    if (!m_inFlight && !deadline.hasExpired()) {
        flush();
        if (m_inFlight)
            waitForPost(deadline);
    }
    if (m_inFlight)
        m_inFlight->abort();
}

void IngestAnalyticsBackend::waitForPost(const QDeadlineTimer &deadline)
{
    QEventLoop loop;
    connect(m_inFlight.data(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(std::max<qint64>(0, deadline.remainingTime()));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void IngestAnalyticsBackend::finishPost(QNetworkReply *reply, std::vector<Record> batch)
{
    reply->deleteLater();
    m_inFlight.clear();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    bool keep = false;
    if (statusAttribute.isValid()) {
        const int status = statusAttribute.toInt();
        if (status >= 200 && status <= 299)
            return;
        keep = isWorthRetrying(status);
        log::line("Lumvar: analytics upload failed · HTTP %d", {std::int64_t(status)});
    } else {
        // Only our own limits abort a post: the transfer time-out, or the wait at quit.
        const bool timedOut = error == QNetworkReply::OperationCanceledError;
        keep = true;
        log::line("Lumvar: analytics upload failed · %@", {TransportError::fromReply(error, timedOut).description()});
    }
    if (!keep)
        return;
    // Back in front of what came in meanwhile, so the order holds; the bound still applies.
    m_queue.insert(m_queue.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    while (m_queue.size() > maxQueuedRecords)
        m_queue.pop_front();
}

} // namespace lumvar
