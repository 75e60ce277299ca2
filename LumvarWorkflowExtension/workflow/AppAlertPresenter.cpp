#include "workflow/AppAlertPresenter.h"

#include <QCoreApplication>
#include <QThread>

namespace lumvar {

AppAlertPresenter &AppAlertPresenter::shared()
{
    // Deliberately leaked: it lives as long as the process, past the application object.
    static auto *const presenter = new AppAlertPresenter();
    return *presenter;
}

AppAlertPresenter::AppAlertPresenter(QObject *parent)
    : QObject(parent)
{
}

void AppAlertPresenter::setCurrent(std::optional<AppAlert> alert)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    m_current = std::move(alert);
    Q_EMIT currentChanged();
}

} // namespace lumvar
