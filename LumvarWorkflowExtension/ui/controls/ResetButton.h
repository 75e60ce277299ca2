#pragma once

#include <QAbstractButton>

#include <functional>

namespace lumvar {

/// "Reset" with its symbol, full width, label centred; a click calls the action.
class ResetButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ResetButton(std::function<void()> action, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
};

} // namespace lumvar
