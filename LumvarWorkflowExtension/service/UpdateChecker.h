#pragma once

#include "async/CancelToken.h"
#include "service/AppcastParser.h"
#include "service/NetworkTransfer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace lumvar {

/// Tells whether the update feed announces a build newer than ours. Each `check` reads the feed
/// once; there is no timer and nothing is downloaded or run. Failures are only logged and leave
/// no release. Main thread only; owned by the root view.
class UpdateChecker final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
public:
    /// How long the feed request may wait without progress, and the bound on the whole transfer,
    /// so a stalled server cannot keep `isChecking` set and block every later check.
    static constexpr TransferLimits defaultLimits{std::chrono::seconds(60), std::chrono::seconds(120)};

    /// `appcastURL` is the feed's address; `currentBuildNumber` our own build (by default the
    /// build setting read by `readBuildNumber`). Requests go through a network manager of the
    /// checker's own that keeps no cookies.
    explicit UpdateChecker(QUrl appcastURL, std::int64_t currentBuildNumber = bundleBuildNumber(),
                           QObject *parent = nullptr);
    ~UpdateChecker() override;

    /// One update check; never fails. Dropped at once while another check runs. Afterwards
    /// `availableRelease` is the feed's newest release when its build is greater than ours, and
    /// none otherwise.
    QCoro::Task<void> check();

    [[nodiscard]] std::optional<AppcastRelease> availableRelease() const { return m_availableRelease; }
    /// The banner's dismissal sets none.
    void setAvailableRelease(std::optional<AppcastRelease> release);
    /// The short version of `availableRelease`, for the banner.
    [[nodiscard]] std::optional<QString> availableVersion() const;

    [[nodiscard]] bool isChecking() const { return m_isChecking; }
    [[nodiscard]] QUrl appcastURL() const { return m_appcastURL; }
    [[nodiscard]] std::int64_t currentBuildNumber() const { return m_currentBuildNumber; }

    /// For tests that need short time-outs.
    void setTransferLimits(TransferLimits limits) { m_limits = limits; }

    /// A build number as the build setting writes it: the decimal rule, anything else is 0
    /// (a dotted "1.0.3" included).
    [[nodiscard]] static std::int64_t readBuildNumber(const QString &text);
    /// Our own build number from the build settings.
    [[nodiscard]] static std::int64_t bundleBuildNumber();

Q_SIGNALS:
    void availableReleaseChanged();
    void isCheckingChanged();

private:
    QCoro::Task<std::optional<AppcastRelease>> fetchNewerRelease();
    [[nodiscard]] std::optional<AppcastRelease> evaluate(const TransferOutcome &outcome) const;
    void setChecking(bool checking);

    QUrl m_appcastURL;
    std::int64_t m_currentBuildNumber = 0;
    // Shared with a running check, which may outlive the checker: the manager deletes its replies
    // when it goes, and the transfer still holds one.
    std::shared_ptr<QNetworkAccessManager> m_network;
    TransferLimits m_limits = defaultLimits;
    CancelToken m_stop;
    std::optional<AppcastRelease> m_availableRelease;
    bool m_isChecking = false;
};

} // namespace lumvar
