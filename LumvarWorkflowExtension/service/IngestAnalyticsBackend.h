#pragma once

#include "service/AnalyticsBackend.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <deque>

class QDeadlineTimer;
class QNetworkReply;

namespace lumvar {

/// Our own product-analytics client: events and profile updates wait in memory and go out every
/// flush interval as one JSON batch, gzip-compressed, POSTed to the ingest address:
///
///   {"token": "...",
///    "events":   [{"event": name, "properties": {super properties, event properties,
///                  "distinct_id", "time" (ms since the epoch), "$insert_id"}}],
///    "profiles": [{"$distinct_id": id, "$set": {key: value}}]}
///
/// Sends nothing without a token, or when the ingest address is not https (loopback excepted):
/// the batch carries the token and the editor's e-mail. A batch whose post fails for a reason
/// that may pass (no connection, time-out, server trouble) is kept for the next flush; one the
/// ingest redirected or refused is dropped. The queue is bounded and drops its oldest records
/// first. What is still queued when the application quits goes out once, within a short limit.
/// Before sign-in events carry an anonymous id kept in the user's settings (organisation
/// "Lumvar") across launches; only `reset` makes a new one. Never logs the token. Main thread
/// only.
class IngestAnalyticsBackend final : public QObject, public AnalyticsBackend
{
    Q_OBJECT
public:
    /// The most records kept while the ingest is unreachable.
    static constexpr std::size_t maxQueuedRecords = 1000;

    explicit IngestAnalyticsBackend(QUrl ingestURL, QObject *parent = nullptr);
    ~IngestAnalyticsBackend() override;

    void initialize(const AnalyticsOptions &options) override;
    void track(const QString &event, const AnalyticsProperties &properties) override;
    void registerSuperProperties(const AnalyticsProperties &properties) override;
    void identify(const QString &distinctId, bool usePeople) override;
    void setProfileProperty(const QString &key, const AnalyticsValue &value) override;
    void reset() override;

    /// Records waiting for the next flush (a batch in flight is not counted).
    [[nodiscard]] std::size_t queuedCount() const { return m_queue.size(); }

    /// Sends what is queued now and waits at most `limit` for the ingest, running the event
    /// loop meanwhile; a post still under way then is abandoned. Runs when the application is
    /// about to quit, only once; the regular flushes stop with it.
    void flushBeforeQuit(std::chrono::milliseconds limit = std::chrono::seconds(2));

private:
    struct Record
    {
        bool isProfile = false;
        nlohmann::json payload;
    };

    void enqueue(Record record);
    void flush();
    void finishPost(QNetworkReply *reply, std::vector<Record> batch);
    void waitForPost(const QDeadlineTimer &deadline);
    [[nodiscard]] QByteArray batchBody(const std::vector<Record> &batch) const;

    QUrl m_ingestURL;
    bool m_initialized = false;
    bool m_sending = false; ///< initialised with a token and an acceptable address
    QString m_token;
    bool m_compress = true;
    AnalyticsProperties m_superProperties;
    QString m_distinctId;
    bool m_usePeople = false;
    std::deque<Record> m_queue;
    QTimer m_flushTimer;
    QPointer<QNetworkReply> m_inFlight;
    bool m_flushedBeforeQuit = false;
    // Last, so it goes first: replies it still owns are gone before the state above.
    QNetworkAccessManager m_network;
};

} // namespace lumvar
