#pragma once

#include <QWidget>

class QLabel;

namespace lumvar {

class SymbolView;

/// A large symbol over a centred line of text, in the middle of the preview frame.
class IdlePreview : public QWidget
{
    Q_OBJECT

public:
    explicit IdlePreview(const QString &hint, QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] QString text() const;
    [[nodiscard]] QLabel *textLabel() const { return m_text; }
    [[nodiscard]] SymbolView *symbol() const { return m_symbol; }

protected:
    IdlePreview(const QString &symbol, const QColor &symbolColor, const QString &text, QWidget *parent);

private:
    SymbolView *m_symbol = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace lumvar
