#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;

namespace lumvar {

class SymbolView;

/// A symbol before a title, both in one font and colour: the label of buttons, status rows and
/// pills. The title is plain text.
class SymbolLabel final : public QWidget
{
    Q_OBJECT

public:
    SymbolLabel(const QString &symbol, const QString &title, const QFont &font, const QColor &color, int spacing,
                QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setTitle(const QString &title);
    void setColor(const QColor &color);
    /// Lets the title wrap onto several lines, centred.
    void setWrapping(bool wraps);

    [[nodiscard]] QString symbol() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QLabel *titleLabel() const { return m_title; }
    [[nodiscard]] SymbolView *symbolView() const { return m_symbol; }

private:
    SymbolView *m_symbol = nullptr;
    QLabel *m_title = nullptr;
};

} // namespace lumvar
