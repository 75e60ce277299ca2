#pragma once

#include "workflow/AppAlert.h"

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace lumvar {

/// The card of a modal alert: a warning symbol with the title, the message, and the dismiss
/// button across the card's width. Clicks on it never reach what lies beneath.
class AppAlertCard final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int preferredWidth = 300;

    explicit AppAlertCard(QWidget *parent = nullptr);

    void setAlert(const AppAlert &alert);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QAbstractButton *dismissButton() const { return m_dismiss; }
    [[nodiscard]] QLabel *messageLabel() const { return m_message; }

Q_SIGNALS:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QAbstractButton *m_dismiss = nullptr;
};

} // namespace lumvar
