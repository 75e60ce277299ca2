#pragma once

#include <QWidget>

class QVBoxLayout;

namespace lumvar {

/// The section card: content stretched to the full width, 12 in from each edge, on the card fill,
/// with its rounded outline drawn inside the widget so all four sides show.
class PanelCard : public QWidget
{
    Q_OBJECT

public:
    explicit PanelCard(QWidget *parent = nullptr);

    static constexpr int inset = 12;

    /// Where the card's content goes: a vertical stack, leading-aligned, no spacing by default.
    [[nodiscard]] QVBoxLayout *contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout = nullptr;
};

} // namespace lumvar
