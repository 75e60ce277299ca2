#pragma once

#include "async/VirtualClock.h"
#include "files/TempDirectory.h"
#include "service/APIClient.h"
#include "service/AnalyticsClient.h"
#include "service/CurrentUser.h"
#include "service/GenerationManager.h"
#include "service/JobHistoryManager.h"
#include "service/ModelCatalogManager.h"
#include "service/UserManager.h"
#include "support/AwaitTask.h"
#include "support/FakeCookieSource.h"
#include "support/RecordingAnalyticsBackend.h"
#include "support/StandinService.h"
#include "workflow/AppAlertPresenter.h"
#include "workflow/GenerationPreviewing.h"
#include "workflow/ToolViewModel.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumvar::test {

/// Everything a tool view model talks to, for real: the stand-in service over loopback, the
/// managers on top of it, the analytics client writing into a recorder, preferences in a file of
/// the test's own and a virtual clock that jumps ahead whenever everyone waits on it.
class ToolViewModelHarness
{
public:
    explicit ToolViewModelHarness(const QStringList &standinArguments = {QStringLiteral("--job-polls"),
                                                                          QStringLiteral("2")})
        : standin(standinArguments)
    {
        clock.setAutoAdvance(true);
        manager.setRetryJitter([](std::chrono::milliseconds bound) { return bound; });
        AppAlertPresenter::shared().setCurrent(std::nullopt);
    }

    ~ToolViewModelHarness()
    {
        // Runs left stale by a test go on to their end, and toast timers and polls wind down,
        // while what they touch still exists: wait until nothing sleeps and the service has heard
        // nothing new for a while.
        history.reset();
        clock.setAutoAdvance(true);
        std::size_t heard = standin.requests().size();
        for (int quietRounds = 0; quietRounds < 3;) {
            waitUntil([&] { return clock.sleeperCount() == 0; }, std::chrono::seconds(30));
            waitUntil([] { return false; }, std::chrono::milliseconds(200));
            const std::size_t now = standin.requests().size();
            quietRounds = now == heard && clock.sleeperCount() == 0 ? quietRounds + 1 : 0;
            heard = now;
        }
    }

    ToolViewModel::Services services()
    {
        return ToolViewModel::Services{&manager, &catalog, &history, &analytics, &clock, preferences};
    }

    /// A session on the stand-in with `credits`, and (unless told not to) the signed-in user
    /// the pipeline checks.
    void signIn(std::int64_t credits = 1000, bool knowTheUser = true)
    {
        cookies.add(standin.storeCookie(standin.createSession(QStringLiteral("editor@example.com"), credits)));
        if (knowTheUser)
            users.setUser(CurrentUser{QStringLiteral("u1"), std::nullopt, QStringLiteral("editor@example.com"), std::nullopt});
    }

    /// Requests the stand-in received for exactly `path`.
    [[nodiscard]] std::size_t requestCount(const QString &path) const
    {
        std::size_t count = 0;
        for (const StandinRequest &request : standin.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    /// Names of the events sent so far, in order.
    [[nodiscard]] std::vector<QString> tracked() const { return analyticsBackend.trackedNames(); }

    /// The properties of the last event named `name`.
    [[nodiscard]] std::optional<AnalyticsProperties> lastEvent(const QString &name) const
    {
        for (auto call = analyticsBackend.calls.rbegin(); call != analyticsBackend.calls.rend(); ++call)
            if (call->op == RecordingAnalyticsBackend::Op::track && call->name == name)
                return call->properties;
        return std::nullopt;
    }

    /// Regular files in one of our temporary folders.
    [[nodiscard]] static QStringList filesIn(TempFolder folder)
    {
        return QDir(TempDirectory::ensure(folder)).entryList(QDir::Files | QDir::Hidden);
    }

    StandinService standin;
    FakeCookieSource cookies;
    APIClient client{standin.baseUrl(), cookies};
    UserManager users{client};
    ModelCatalogManager catalog{client};
    VirtualClock clock;
    JobHistoryManager history{client, clock};
    GenerationManager manager{client, users, clock};
    RecordingAnalyticsBackend analyticsBackend;
    AnalyticsClient analytics{analyticsBackend, AnalyticsClient::Settings{}};
    QTemporaryDir settingsFolder;
    Preferences preferences{settingsFolder.filePath(QStringLiteral("preferences.ini"))};
};

/// Every progress value a panel shows, in order.
class ProgressRecorder
{
public:
    explicit ProgressRecorder(GenerationPreviewing &model)
    {
        m_connection = QObject::connect(&model, &GenerationPreviewing::stateChanged, [this, &model] {
            if (const std::optional<double> value = model.state().progress())
                values.push_back(*value);
        });
    }
    ~ProgressRecorder() { QObject::disconnect(m_connection); }
    ProgressRecorder(const ProgressRecorder &) = delete;
    ProgressRecorder &operator=(const ProgressRecorder &) = delete;

    std::vector<double> values;

private:
    QMetaObject::Connection m_connection;
};

} // namespace lumvar::test
