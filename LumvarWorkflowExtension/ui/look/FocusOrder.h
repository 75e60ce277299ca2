#pragma once

#include <QObject>

#include <vector>

class QWidget;

namespace lumvar {

/// Keeps the Tab chain of a widget's subtree in the order the screen shows it: top to bottom,
/// and left to right along a row, whatever order the widgets were made in. A descendant with a
/// focus order of its own (a rail beside a workspace) is walked as one block at its place.
/// The chain is put in order when Tab or Backtab is pressed in the window, so controls that
/// come and go, or move, are always reached where they are shown.
class FocusOrder final : public QObject
{
    Q_OBJECT

public:
    /// Orders `root`'s subtree; the order belongs to `root`.
    explicit FocusOrder(QWidget *root);
    ~FocusOrder() override;

    /// The shown widgets of `root`'s subtree that Tab stops at, in screen order.
    [[nodiscard]] static std::vector<QWidget *> screenOrder(QWidget *root);
    /// Chains `root`'s shown tab stops in screen order now.
    void arrange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] bool isOutermost() const;

    QWidget *m_root = nullptr;
};

} // namespace lumvar
