#include "web/WebRendering.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace lumvar {

void chooseWebRendering()
{
    // The web engine asks for shared contexts whatever it draws with.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace lumvar
