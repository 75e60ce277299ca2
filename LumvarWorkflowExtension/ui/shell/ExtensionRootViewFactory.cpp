#include "ui/shell/ExtensionRootViewFactory.h"

#include "ui/shell/ExtensionMainView.h"
#include "ui/shell/ExtensionServices.h"

#include "service/AnalyticsClient.h"
#include "service/GenerationManager.h"
#include "service/ModelCatalogManager.h"
#include "workflow/GenerativeExtendViewModel.h"
#include "workflow/ProExtensionBridge.h"
#include "workflow/VideoGenerationViewModel.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

using namespace lumvar;

QWidget *ExtensionRootViewFactory::makeRootViewWithExtensionContext(QObject *extensionContext)
{
    Q_UNUSED(extensionContext);
    return makeRootView();
}

QWidget *ExtensionRootViewFactory::makeRootView()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());

    auto bridge = std::make_shared<ProExtensionBridge>();
    // The first use of the generation manager makes the service client and the user record too.
    GenerationManager::shared();
    ModelCatalogManager::shared();
    // Both start following their inputs here and queue their catalog loads, which therefore ask
    // for the catalog before the session is known.
    auto generativeExtend = std::make_unique<GenerativeExtendViewModel>(bridge);
    auto videoGeneration = std::make_unique<VideoGenerationViewModel>();
    AnalyticsClient::shared().start();
    const ExtensionServices services = ExtensionServices::shared();
    return new ExtensionMainView(services, std::move(generativeExtend), std::move(videoGeneration));
}
