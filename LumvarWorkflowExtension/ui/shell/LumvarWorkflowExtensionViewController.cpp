#include "ui/shell/LumvarWorkflowExtensionViewController.h"

#include "ui/shell/ExtensionRootViewFactory.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>
#include <QWidget>

namespace {
// Registered as the library loads, so the host's extension layer finds the class by the name its
// manifest gives.
const int registration = qRegisterMetaType<LumvarWorkflowExtensionViewController *>();
} // namespace

LumvarWorkflowExtensionViewController::LumvarWorkflowExtensionViewController(const QString &uiFileName,
                                                                             QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(uiFileName);
    Q_UNUSED(registration);
}

LumvarWorkflowExtensionViewController::~LumvarWorkflowExtensionViewController()
{
    if (m_view && !m_view->parent())
        delete m_view.data();
}

QWidget *LumvarWorkflowExtensionViewController::view()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) {
        if (!m_view)
            loadView();
    } else {
        // Widgets, view models and managers belong to the main thread: build them there and wait.
        QMetaObject::invokeMethod(
            app,
            [this] {
                if (!m_view)
                    loadView();
            },
            Qt::BlockingQueuedConnection);
    }
    return m_view;
}

void LumvarWorkflowExtensionViewController::loadView()
{
    m_view = ExtensionRootViewFactory::makeRootViewWithExtensionContext(extensionContext());
}
