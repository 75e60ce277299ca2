// The principal view controller as the host's extension layer meets it: found by its class name
// through the meta-object system, created without arguments, and asked for its view from a
// thread of the host's while the main thread runs its event loop.
#include "ui/shell/ExtensionMainView.h"
#include "ui/shell/ExtensionRootViewFactory.h"
#include "ui/shell/LumvarWorkflowExtensionViewController.h"

#include "service/ModelCatalogManager.h"

#include "support/AwaitTask.h"

#include <QDir>
#include <QMetaType>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(ViewControllerTest, FoundByClassNameAndBuildsItsViewOnTheMainThreadOnce)
{
    // The shared web profile is made on disk under the test's scratch folder, not the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(QDir::temp().filePath(QStringLiteral("data"))));

    EXPECT_STREQ(ExtensionRootViewFactory::staticMetaObject.className(), "ExtensionRootViewFactory");
    const QMetaType type = QMetaType::fromName("LumvarWorkflowExtensionViewController*");
    ASSERT_TRUE(type.isValid());
    const QMetaObject *meta = type.metaObject();
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta->className(), "LumvarWorkflowExtensionViewController");
    const std::unique_ptr<QObject> controller(meta->newInstance());
    ASSERT_NE(controller, nullptr);
    auto *principal = qobject_cast<LumvarWorkflowExtensionViewController *>(controller.get());
    ASSERT_NE(principal, nullptr);
    EXPECT_FALSE(principal->isViewLoaded());

    std::atomic<bool> returned = false;
    QWidget *fromWorker = nullptr;
    bool loadedOnReturn = false;
    std::thread host([&] {
        fromWorker = principal->view();
        loadedOnReturn = principal->isViewLoaded();
        returned = true;
    });
    const bool finished = lumvar::test::waitUntil([&] { return returned.load(); }, 60s);
    host.join();
    ASSERT_TRUE(finished);
    ASSERT_NE(fromWorker, nullptr);
    EXPECT_TRUE(loadedOnReturn);
    EXPECT_EQ(fromWorker->thread(), QThread::currentThread());
    EXPECT_NE(qobject_cast<lumvar::ExtensionMainView *>(fromWorker), nullptr);
    EXPECT_EQ(fromWorker->parent(), nullptr);

    // Asked again, on the main thread this time: the same view, no second build.
    EXPECT_EQ(principal->view(), fromWorker);

    // The tool view models asked for the catalog as they were made; let that request land.
    QCoreApplication::processEvents();
    EXPECT_TRUE(lumvar::test::waitUntil([] { return !lumvar::ModelCatalogManager::shared().isLoading(); }, 30s));
}

} // namespace
