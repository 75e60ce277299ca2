#pragma once

#include <QUrl>

namespace lumvar {

class APIClient;
class AnalyticsClient;
class AppAlertPresenter;
class AuthManager;
class JobHistoryManager;
class UserManager;

/// The long-lived collaborators the panel's root shows and calls. Each must outlive the root.
struct ExtensionServices
{
    APIClient *apiClient = nullptr;
    AuthManager *authManager = nullptr;
    UserManager *userManager = nullptr;
    JobHistoryManager *history = nullptr;
    AnalyticsClient *analytics = nullptr;
    AppAlertPresenter *alerts = nullptr;
    /// The update feed the root's update checker reads.
    QUrl appcastURL;

    /// The process-wide instances (made here when this is their first use) and the build's feed.
    [[nodiscard]] static ExtensionServices shared();
};

} // namespace lumvar
