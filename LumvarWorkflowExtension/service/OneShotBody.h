#pragma once

#include <QByteArray>
#include <QIODevice>

namespace lumvar {

/// A request body that can be read once and never rewound. Qt sends a request again on a new
/// connection when the first one closes before an answer starts, and rewinds the body to do so;
/// a body that refuses to rewind makes it fail the request instead (`ContentReSendError`). A
/// request that creates something (a job, a charge) must reach the server at most once.
///
/// Qt reads it on its own terms only when the request sets `DoNotBufferUploadDataAttribute` and
/// a Content-Length; otherwise it copies the body into a buffer of its own first.
class OneShotBody final : public QIODevice
{
    Q_OBJECT
public:
    explicit OneShotBody(QByteArray bytes, QObject *parent = nullptr);

    [[nodiscard]] bool isSequential() const override { return true; }
    bool reset() override { return false; }
    [[nodiscard]] qint64 bytesAvailable() const override;
    [[nodiscard]] bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray m_bytes;
    qint64 m_position = 0;
};

} // namespace lumvar
