#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;

namespace lumvar {

class SymbolView;

/// The empty source-clip card: an import symbol over a hint inside a dashed rounded box. While a
/// drag hovers, symbol, text, fill and border take their highlighted forms; the colours blend
/// over 0.15 s.
class DropPlaceholder final : public QWidget
{
    Q_OBJECT

public:
    struct Colors
    {
        QColor highlight;
        QColor highlightedBackground;
        QColor defaultBackground;
        QColor borderHighlight;
    };

    static constexpr int height = 96;
    static constexpr int animationMs = 150;

    explicit DropPlaceholder(Colors colors, QWidget *parent = nullptr);

    void setHighlighted(bool highlighted);
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    [[nodiscard]] QString hintText() const;
    /// 0 in the default look, 1 fully highlighted; in between while blending.
    [[nodiscard]] double highlightAmount() const { return m_amount; }
    [[nodiscard]] QColor currentFill() const;
    [[nodiscard]] QColor currentBorder() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyAmount(double amount);

    Colors m_colors;
    bool m_highlighted = false;
    double m_amount = 0.0;
    QVariantAnimation m_animation;
    SymbolView *m_symbol = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace lumvar
