#pragma once

#include "workflow/AppAlert.h"

#include <QObject>

#include <optional>

namespace lumvar {

/// Holds the one alert shown at a time. Raise an alert by setting `current`; a new alert
/// replaces the one shown (there is no queue); the overlay sets none on dismissal. Main thread.
class AppAlertPresenter final : public QObject
{
    Q_OBJECT

public:
    /// The process-wide holder, made on first use and never released.
    [[nodiscard]] static AppAlertPresenter &shared();

    explicit AppAlertPresenter(QObject *parent = nullptr);

    [[nodiscard]] const std::optional<AppAlert> &current() const { return m_current; }
    void setCurrent(std::optional<AppAlert> alert);

Q_SIGNALS:
    void currentChanged();

private:
    std::optional<AppAlert> m_current;
};

} // namespace lumvar
