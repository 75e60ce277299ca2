#include "service/Gzip.h"
#include "service/NetworkTransfer.h"
#include "service/TransportError.h"

#include "support/AwaitTask.h"
#include "support/RawHttpServer.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace lumvar;

namespace {

// A finished HTTP answer as Qt hands it over: a status, headers and a body, ending without error.
class FinishedReply final : public QNetworkReply
{
public:
    FinishedReply(QByteArray body, std::optional<qint64> declaredLength, QByteArray encoding, QByteArray acceptEncoding)
        : m_body(std::move(body))
    {
        setOpenMode(QIODevice::ReadOnly);
        QNetworkRequest request;
        if (!acceptEncoding.isEmpty())
            request.setRawHeader("Accept-Encoding", acceptEncoding);
        setRequest(request);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        if (declaredLength)
            setHeader(QNetworkRequest::ContentLengthHeader, *declaredLength);
        if (!encoding.isEmpty())
            setRawHeader("Content-Encoding", encoding);
        QMetaObject::invokeMethod(
            this,
            [this] {
                Q_EMIT readyRead();
                setFinished(true);
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}
    [[nodiscard]] qint64 bytesAvailable() const override
    {
        return m_body.size() - m_read + QNetworkReply::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_body.size() - m_read);
        std::memcpy(data, m_body.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_read = 0;
};

TEST(NetworkTransferTest, AnAnswerShortOfItsDeclaredLengthIsALostConnection)
{
    struct Row
    {
        const char *name;
        qsizetype delivered;
        std::optional<qint64> declared;
        QByteArray encoding;
        QByteArray asked; // the request's own Accept-Encoding; Qt decodes only without one
        bool lost;
    };
    const std::vector<Row> rows{
        {"whole", 100, 100, {}, {}, false},
        {"cut off", 50, 100, {}, {}, true},
        {"cut off, identity coding", 50, 100, "identity", {}, true},
        {"no length given", 50, std::nullopt, {}, {}, false},
        {"decoded by Qt", 100, 40, "gzip", {}, false},
        {"encoded, cut off as sent", 50, 100, "gzip", "identity", true},
    };
    for (const Row &row : rows) {
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (streamed ? ", to a sink" : ", in memory"));
            auto *reply = new FinishedReply(QByteArray(row.delivered, 'x'), row.declared, row.encoding, row.asked);
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            auto transfer = NetworkTransfer::run(reply, {}, CancelToken{}, streamed ? &sink : nullptr);
            if (row.lost) {
                try {
                    test::awaitTask(std::move(transfer));
                    ADD_FAILURE() << "the cut-off answer was taken for a whole one";
                } catch (const TransportError &error) {
                    EXPECT_EQ(error.kind(), TransportError::Kind::ConnectionLost);
                }
            } else {
                const TransferOutcome outcome = test::awaitTask(std::move(transfer));
                EXPECT_EQ(outcome.status, 200);
                EXPECT_EQ(streamed ? sink.data().size() : outcome.body.size(), row.delivered);
            }
        }
    }
}

TEST(NetworkTransferTest, AnEncodedAnswerIsJudgedOnTheBytesSentAndAFailedDecodingIsAFailure)
{
    QByteArray plain(256 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>((i * 7919) >> 5);
    const std::string gzipped = gzipCompress(plain).value().toStdString();
    // A gzip header followed by a stream that cannot be inflated.
    std::string corrupt = gzipped;
    corrupt.replace(12, 8, std::string(8, '\xff'));
    auto gzipAnswer = [](const std::string &body, std::size_t declared) {
        return test::RawHttpServer::head(200, {"Content-Type: application/octet-stream", "Content-Encoding: gzip",
                                               "Content-Length: " + std::to_string(declared)}) +
               body;
    };
    struct Row
    {
        const char *name;
        std::string answer;
        bool askIdentity; // the request names its encodings, so Qt decodes nothing
        std::optional<TransportError::Kind> failure;
    };
    const std::vector<Row> rows{
        {"gzip cut at half, as sent", gzipAnswer(gzipped.substr(0, gzipped.size() / 2), gzipped.size()), true,
         TransportError::Kind::ConnectionLost},
        {"corrupt gzip decoded by Qt", gzipAnswer(corrupt, corrupt.size()), false, TransportError::Kind::Other},
        {"corrupt gzip, as sent", gzipAnswer(corrupt, corrupt.size()), true, std::nullopt},
    };
    QNetworkAccessManager network;
    network.setAutoDeleteReplies(false);
    for (const Row &row : rows) {
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (streamed ? ", to a sink" : ", in memory"));
            test::RawHttpServer server([&row](test::RawHttpServer::Connection &connection) { connection.send(row.answer); });
            QNetworkRequest request(server.url(QStringLiteral("/body")));
            if (row.askIdentity)
                request.setRawHeader("Accept-Encoding", "identity");
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            auto transfer = NetworkTransfer::run(network.get(request), {}, CancelToken{}, streamed ? &sink : nullptr);
            if (row.failure) {
                try {
                    test::awaitTask(std::move(transfer));
                    ADD_FAILURE() << "the damaged answer was taken for a whole one";
                } catch (const TransportError &error) {
                    EXPECT_EQ(error.kind(), *row.failure);
                }
            } else {
                const TransferOutcome outcome = test::awaitTask(std::move(transfer));
                EXPECT_EQ(outcome.status, 200);
                EXPECT_EQ((streamed ? sink.data() : outcome.body).toStdString(), corrupt) << "the bytes as sent";
            }
        }
    }
}

} // namespace
