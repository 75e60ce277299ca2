#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

namespace lumvar {

class FocusRing;

/// A row of joined segments, at most one selected. Clicking a segment reports its index; the
/// selection itself follows the bound value. From the keyboard, Left and Right choose the
/// neighbouring segment.
class SegmentedControl final : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    void setSegments(const QStringList &titles);
    /// -1 selects none.
    void setSelectedIndex(int index);
    void setOnSelect(std::function<void(int index)> onSelect);

    [[nodiscard]] QStringList segments() const { return m_titles; }
    [[nodiscard]] int selectedIndex() const { return m_selected; }
    /// The segment's area, for clicks and tests.
    [[nodiscard]] QRect segmentRect(int index) const;
    [[nodiscard]] const FocusRing &focusRing() const { return *m_focusRing; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    [[nodiscard]] int segmentAt(QPoint point) const;
    [[nodiscard]] int segmentWidth() const;

    QStringList m_titles;
    int m_selected = -1;
    int m_pressed = -1;
    std::function<void(int)> m_onSelect;
    FocusRing *m_focusRing = nullptr;
};

} // namespace lumvar
