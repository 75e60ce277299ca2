/*
 * Lays out a SymbolView and a plain-text QLabel side by side in one font and colour. Each setter
 * forwards to one child, except setColor, which keeps both children in the same colour.
 */
#include "ui/look/SymbolLabel.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace lumvar {

SymbolLabel::SymbolLabel(const QString &symbol, const QString &title, const QFont &font, const QColor &color,
                         int spacing, QWidget *parent)
    : QWidget(parent)
{
    // Mouse events pass through to the widget beneath, so a button or row using this as its label
    // still gets the clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(this);
    // No margins: the widget is exactly its two children plus `spacing` between them.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // QFontInfo gives the resolved pixel size even for a font set in points, so the symbol's box
    // follows the text height.
    m_symbol = new SymbolView(symbol, QFontInfo(font).pixelSize(), color, this);
    m_title = new QLabel(title, this);
    // Plain text, so a title containing markup characters shows them literally.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(font);
    PanelLook::setTextColor(*m_title, color);
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
}

void SymbolLabel::setSymbol(const QString &symbol)
{
    m_symbol->setName(symbol);
}

void SymbolLabel::setTitle(const QString &title)
{
    m_title->setText(title);
}

void SymbolLabel::setColor(const QColor &color)
{
    m_symbol->setColor(color);
    PanelLook::setTextColor(*m_title, color);
}

void SymbolLabel::setWrapping(bool wraps)
{
    m_title->setWordWrap(wraps);
    // Wrapped titles are centred; unwrapped ones stay left-aligned beside the symbol.
    m_title->setAlignment(wraps ? Qt::AlignHCenter | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

QString SymbolLabel::symbol() const
{
    return m_symbol->name();
}

QString SymbolLabel::title() const
{
    return m_title->text();
}

} // namespace lumvar
