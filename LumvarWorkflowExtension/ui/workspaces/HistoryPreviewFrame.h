#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace lumvar {

/// A 16:9 box as wide as it is given: black, with rounded corners and a hairline outline drawn
/// over whatever content it shows, so a playing video is clipped to the same rounded shape.
class HistoryPreviewFrame final : public QWidget
{
    Q_OBJECT

public:
    /// `surroundings` is the colour behind the frame; the corners outside the rounded shape are
    /// painted with it over the content.
    explicit HistoryPreviewFrame(const QColor &surroundings, QWidget *parent = nullptr);

    /// Shows `content` filling the frame (taking ownership); the previous content is deleted.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_content;
    QWidget *m_outline = nullptr;
};

} // namespace lumvar
