#pragma once

#include <QWidget>

class QLabel;

namespace lumvar {

/// Dims a gate and shows a spinner with a short label in a rounded box while the gate waits for
/// the service. It swallows clicks, so the page below cannot be used meanwhile.
class GateBusyOverlay final : public QWidget
{
    Q_OBJECT
public:
    explicit GateBusyOverlay(const QString &label, QWidget *parent = nullptr);

    [[nodiscard]] QString label() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_box = nullptr;
    QLabel *m_label = nullptr;
};

} // namespace lumvar
