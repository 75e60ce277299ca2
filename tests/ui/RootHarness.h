#pragma once

// The panel's root over its own services on the stand-in service: a web profile of its own (the
// real web engine), the service client on that profile's cookies, and every manager the root and
// the two tool view models call.
#include "ui/gates/LoginWebView.h"
#include "ui/shell/AccountPopoverView.h"
#include "ui/shell/AccountRailButton.h"
#include "ui/shell/ExtensionMainView.h"
#include "ui/shell/ExtensionServices.h"
#include "ui/shell/IconRail.h"
#include "ui/shell/SignedInScreen.h"

#include "async/Clock.h"
#include "service/APIClient.h"
#include "service/AnalyticsClient.h"
#include "service/AuthManager.h"
#include "service/GenerationManager.h"
#include "service/JobHistoryManager.h"
#include "service/ModelCatalogManager.h"
#include "service/UserManager.h"
#include "web/WebCookieMirror.h"
#include "web/WebProfile.h"
#include "workflow/AppAlertPresenter.h"
#include "workflow/GenerativeExtendViewModel.h"
#include "workflow/Preferences.h"
#include "service/UpdateChecker.h"
#include "workflow/VideoGenerationViewModel.h"

#include "support/AwaitTask.h"
#include "support/PageScript.h"
#include "support/RecordingAnalyticsBackend.h"
#include "support/StandinService.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <memory>
#include <optional>
#include <stdexcept>

namespace lumvar::test {

class RootHarness
{
public:
    explicit RootHarness(const QString &profileName, const QStringList &standinArguments = {})
        : service(standinArguments)
        , profile(profileName, storage.path())
        , client(service.baseUrl(), profile.cookies(), profile.profile())
        , auth(client, users, history, analytics, waitForCookie())
    {
        if (!storage.isValid())
            throw std::runtime_error("no scratch folder for the web profile");
    }

    ~RootHarness()
    {
        // Requests still on their way at the end of a test would be cut off mid-flight: let them
        // land first. Then the root's pages go, before the profile they were made on.
        for (int round = 0; round < 2 && settleOnExit; ++round) {
            QCoreApplication::processEvents();
            waitUntil([this] { return isIdle(); }, std::chrono::seconds(20));
            QTest::qWait(200);
        }
        root.reset();
    }

    /// No catalog load, session check, balance or history read, or update check is running.
    [[nodiscard]] bool isIdle()
    {
        return !catalog.isLoading() && !auth.isSessionCheckInFlight() && !users.isLoadingCredits() &&
               !history.isLoading() && !(root && root->updateChecker().isChecking());
    }

    ExtensionMainView &makeRoot(std::shared_ptr<TimelineContextProviding> timeline = nullptr)
    {
        const ToolViewModel::Services tools{&generation, &catalog, &history, &analytics, &Clock::steady(),
                                            Preferences(QDir(storage.path()).filePath(QStringLiteral("prefs.ini")))};
        ExtensionServices services;
        services.apiClient = &client;
        services.authManager = &auth;
        services.userManager = &users;
        services.history = &history;
        services.analytics = &analytics;
        services.alerts = &AppAlertPresenter::shared();
        services.appcastURL = service.baseUrl().resolved(QUrl(QStringLiteral("/releases/appcast.xml")));
        root = std::make_unique<ExtensionMainView>(services,
                                                   std::make_unique<GenerativeExtendViewModel>(std::move(timeline), tools),
                                                   std::make_unique<VideoGenerationViewModel>(tools));
        return *root;
    }

    /// Puts a session of the stand-in into the web store, as the sign-in page would.
    void storeSession(std::int64_t credits = 500)
    {
        const StandinCookie session = service.createSession(QStringLiteral("editor@example.com"), credits);
        profile.profile()->cookieStore()->setCookie(service.storeCookie(session));
        if (!awaitTask(profile.cookies().waitForCookie(service.baseUrl().host(), std::chrono::seconds(5))))
            throw std::runtime_error("the session cookie did not reach the web store");
    }

    [[nodiscard]] std::size_t requestsTo(const QString &path) const
    {
        std::size_t count = 0;
        for (const StandinRequest &request : service.requests())
            count += request.path == path;
        return count;
    }

    StandinService service;
    QTemporaryDir storage;
    WebProfile profile;
    APIClient client;
    UserManager users{client};
    JobHistoryManager history{client};
    RecordingAnalyticsBackend backend;
    AnalyticsClient analytics{backend, {QStringLiteral("token"), QStringLiteral("1.0.0"), QStringLiteral("12.0.0")}};
    AuthManager auth;
    GenerationManager generation{client, users};
    ModelCatalogManager catalog{client};
    std::unique_ptr<ExtensionMainView> root;
    /// Off for a run that times its own exit: no waiting for requests to land.
    bool settleOnExit = true;

private:
    AuthManager::SessionCookieWait waitForCookie()
    {
        WebCookieMirror *mirror = &profile.cookies();
        return [mirror](QString host, std::chrono::milliseconds timeout) {
            return mirror->waitForCookie(std::move(host), timeout);
        };
    }
};

// A drag from another application onto `target`, the way Qt's drag loop delivers it.
inline bool drop(QWidget &target, const QMimeData &data)
{
    const QPoint point(5, 5);
    const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &move);
    QDropEvent dropped(QPointF(point), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &dropped);
    return dropped.isAccepted();
}

/// The service's page at `path` is up in `view`, with the element the caller presses.
inline bool pageShows(LoginWebView *view, const QString &path, const QString &elementID)
{
    const auto found = runOnPage(*view->page(), QStringLiteral("document.getElementById('%1') !== null").arg(elementID));
    return found && found->toBool() && view->page()->url().path() == path;
}

inline AccountPopoverView *openAccountMenu(SignedInScreen &screen)
{
    AccountRailButton *account = screen.rail()->accountButton();
    QTest::mouseClick(account, Qt::LeftButton);
    waitUntil([&] { return account->popover() != nullptr; });
    return account->popover();
}

} // namespace lumvar::test
