#pragma once

#include "ui/look/PanelButton.h"

#include <functional>

namespace lumvar {

/// "Reset" with its symbol, full width, label centred; a click calls the action.
class ResetButton final : public PanelButton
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
