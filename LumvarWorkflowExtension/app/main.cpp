// The process entry. On the editor's platform the host's extension layer does this: it reads
// the principal view-controller class from the extension's manifest, creates it by that name,
// asks it for its view once and shows the view. Here the panel runs beside the editor in a window
// of its own, so this does the same with Qt's meta-object system.
#include "host/SimulatedHostFile.h"
#include "ui/look/PanelLook.h"
#include "web/WebRendering.h"

#include <QApplication>
#include <QByteArray>
#include <QMetaObject>
#include <QMetaType>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// The manifest's one entry the host reads.
constexpr char principalClass[] = "LumvarWorkflowExtensionViewController";

// A side panel's shape: narrow and tall. The editor can resize it freely.
constexpr QSize defaultPanelSize(420, 860);

std::unique_ptr<QObject> makePrincipalController()
{
    const QByteArray pointerType = QByteArray(principalClass) + '*';
    const QMetaType type = QMetaType::fromName(pointerType);
    const QMetaObject *meta = type.isValid() ? type.metaObject() : nullptr;
    if (!meta)
        return nullptr;
    return std::unique_ptr<QObject>(meta->newInstance());
}

} // namespace

int main(int argc, char **argv)
{
    // The web engine's sandbox cannot start for the superuser; a panel run as root goes without.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    lumvar::chooseWebRendering();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumvar"));
    QCoreApplication::setApplicationName(QStringLiteral("LumvarWorkflowExtension"));
    lumvar::PanelLook::install(app);

    // A local run may name a file that plays the editor's timeline.
    lumvar::host::SimulatedHostFile::installFromEnvironment(&app);

    const std::unique_ptr<QObject> controller = makePrincipalController();
    if (!controller) {
        std::fprintf(stderr, "lumvar: the principal view controller %s is not available\n", principalClass);
        return 1;
    }
    QWidget *view = nullptr;
    if (!QMetaObject::invokeMethod(controller.get(), "view", Qt::DirectConnection, Q_RETURN_ARG(QWidget *, view)) ||
        !view) {
        std::fprintf(stderr, "lumvar: the principal view controller gave no view\n");
        return 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Lumvar"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window.resize(defaultPanelSize);
    window.show();
    return app.exec();
}
