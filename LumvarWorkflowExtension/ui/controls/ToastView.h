#pragma once

#include <QImage>
#include <QMargins>
#include <QVariantAnimation>
#include <QWidget>

namespace lumvar {

/// The short success message at the bottom of a panel. It draws its own shadow, so the widget is
/// larger than the message's body by `shadowMargins()`; the panel places it accordingly.
/// Presenting and withdrawing it slide it in from below and fade it over 0.18 s.
class ToastView final : public QWidget
{
    Q_OBJECT

public:
    explicit ToastView(QWidget *parent = nullptr);

    void setMessage(const QString &message);
    [[nodiscard]] QString message() const { return m_message; }

    /// Shows or hides the toast; animated unless the widget is not visible yet.
    void setPresented(bool presented);
    [[nodiscard]] bool isPresented() const { return m_presented; }

    [[nodiscard]] static QMargins shadowMargins();
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QSize bodySize() const;

    QString m_message;
    bool m_presented = false;
    /// 0 hidden, 1 fully shown.
    double m_presence = 0.0;
    QVariantAnimation m_animation;
    QImage m_shadow;
};

} // namespace lumvar
