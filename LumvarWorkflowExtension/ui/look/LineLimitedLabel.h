#pragma once

#include <QString>
#include <QWidget>

namespace lumvar {

/// Plain text that wraps onto at most `maxLines` lines, each centred; what does not fit is cut
/// with an ellipsis at the end of the last line.
class LineLimitedLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit LineLimitedLabel(int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] QString text() const { return m_text; }
    void setColor(const QColor &color);
    /// The lines drawn at `width`.
    [[nodiscard]] QStringList linesFor(int width) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_maxLines = 1;
};

} // namespace lumvar
