#pragma once

#include <QString>
#include <QWidget>

namespace lumvar {

/// One line of plain text, cut with an ellipsis at the end when the width runs out. It never asks
/// for more width than it is given, so a long name cannot widen the panel.
class ElidedLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] QString text() const { return m_text; }
    /// The text as drawn at the current width.
    [[nodiscard]] QString shownText() const;
    void setColor(const QColor &color);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
};

/// A tooltip that shows `text` as it is: markup in it is not interpreted. Empty text gives no
/// tooltip.
[[nodiscard]] QString plainToolTip(const QString &text);

} // namespace lumvar
