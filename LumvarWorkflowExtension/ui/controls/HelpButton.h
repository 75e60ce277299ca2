#pragma once

#include "ui/look/PanelButton.h"


#include <functional>

namespace lumvar {

/// The round question-mark button of the system's help look. A click runs the latest action
/// given.
class HelpButton final : public PanelButton
{
    Q_OBJECT

public:
    explicit HelpButton(std::function<void()> action, QWidget *parent = nullptr);

    void setAction(std::function<void()> action);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
};

} // namespace lumvar
