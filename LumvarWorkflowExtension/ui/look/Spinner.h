#pragma once

#include <QTimer>
#include <QWidget>

namespace lumvar {

/// A small indeterminate spinner; it turns only while shown.
class Spinner final : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(int side = 16, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_side = 16;
    int m_step = 0;
};

} // namespace lumvar
