#include "ui/shell/ExtensionServices.h"

#include "LumvarBuildSettings.h"
#include "service/APIClient.h"
#include "service/AnalyticsClient.h"
#include "service/AuthManager.h"
#include "service/JobHistoryManager.h"
#include "service/UserManager.h"
#include "workflow/AppAlertPresenter.h"

namespace lumvar {

ExtensionServices ExtensionServices::shared()
{
    ExtensionServices services;
    // The session first: its first use makes it, on the client and user record made before it.
    services.authManager = &AuthManager::shared();
    services.userManager = &UserManager::shared();
    services.apiClient = &APIClient::shared();
    services.history = &JobHistoryManager::shared();
    services.analytics = &AnalyticsClient::shared();
    services.alerts = &AppAlertPresenter::shared();
    services.appcastURL = QUrl(QString::fromUtf8(build::appcastURL));
    return services;
}

} // namespace lumvar
