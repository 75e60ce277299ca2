#include "service/UpdateChecker.h"

#include "async/Error.h"
#include "log/Log.h"

#include <QNetworkCookie> // completes the jar's cookie lists

#include "service/NullCookieJar.h"

#include <LumvarBuildSettings.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

namespace lumvar {

UpdateChecker::UpdateChecker(QUrl appcastURL, std::int64_t currentBuildNumber, QObject *parent)
    : QObject(parent)
    , m_appcastURL(std::move(appcastURL))
    , m_currentBuildNumber(currentBuildNumber)
    , m_network(std::make_shared<QNetworkAccessManager>())
{
    m_network->setCookieJar(new NullCookieJar(m_network.get()));
    m_network->setAutoDeleteReplies(false);
}

UpdateChecker::~UpdateChecker()
{
    // Ends a running check now rather than at its time-out; it resumes without touching us.
    m_stop.cancel();
}

std::int64_t UpdateChecker::readBuildNumber(const QString &text)
{
    return parseDecimalInteger(text).value_or(0);
}

std::int64_t UpdateChecker::bundleBuildNumber()
{
    return readBuildNumber(QString::fromUtf8(build::buildNumber));
}

std::optional<QString> UpdateChecker::availableVersion() const
{
    if (!m_availableRelease)
        return std::nullopt;
    return m_availableRelease->shortVersion;
}

void UpdateChecker::setAvailableRelease(std::optional<AppcastRelease> release)
{
    if (release == m_availableRelease)
        return;
    m_availableRelease = std::move(release);
    Q_EMIT availableReleaseChanged();
}

void UpdateChecker::setChecking(bool checking)
{
    if (checking == m_isChecking)
        return;
    m_isChecking = checking;
    Q_EMIT isCheckingChanged();
}

QCoro::Task<void> UpdateChecker::check()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (m_isChecking)
        co_return;
    setChecking(true);

    QPointer<UpdateChecker> self(this);
    std::optional<AppcastRelease> release;
    bool cancelled = false;
    try {
        release = co_await fetchNewerRelease();
    } catch (const Cancelled &) {
        cancelled = true;
    }
    if (!self)
        co_return;
    if (!cancelled)
        setAvailableRelease(std::move(release));
    setChecking(false);
}

QCoro::Task<std::optional<AppcastRelease>> UpdateChecker::fetchNewerRelease()
{
    QPointer<UpdateChecker> self(this);
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    // A hostile server cannot make us hold an endless body: past the feed bound the transfer stops.
    TransferLimits limits = m_limits;
    limits.bodyBytes = AppcastParser::maximumFeedBytes;

    TransferOutcome outcome;
    try {
        QNetworkReply *reply = network->get(QNetworkRequest(m_appcastURL));
        outcome = co_await NetworkTransfer::run(reply, limits, m_stop);
    } catch (const Error &error) {
        log::line("Lumvar: appcast check failed · %@", {error.description()});
        co_return std::nullopt;
    }
    if (!self)
        throw Cancelled();
    co_return evaluate(outcome);
}

std::optional<AppcastRelease> UpdateChecker::evaluate(const TransferOutcome &outcome) const
{
    // A response without a status (a file: address) is read as it is.
    if (outcome.status && !outcome.isSuccess()) {
        log::line("Lumvar: appcast HTTP %d", {static_cast<std::int64_t>(*outcome.status)});
        return std::nullopt;
    }
    // A body past the size bound is no feed.
    const auto newest = outcome.tooLarge ? std::nullopt : AppcastParser::parse(outcome.body);
    if (!newest) {
        log::line("Lumvar: appcast parse returned no releases");
        return std::nullopt;
    }
    if (newest->build <= m_currentBuildNumber)
        return std::nullopt;
    log::line("Lumvar: update available · local=%d latest=%d (%@)",
              {m_currentBuildNumber, newest->build, newest->shortVersion});
    return newest;
}

} // namespace lumvar
