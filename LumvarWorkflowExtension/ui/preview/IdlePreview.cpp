/*
 * Builds the frame's idle view: a symbol centred over a wrapped line of secondary-coloured text,
 * held between equal stretches so the pair sits mid-frame at any height. The public constructor
 * fixes the symbol and its colour; subclasses pass their own through the protected one.
 */
#include "ui/preview/IdlePreview.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Symbol.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumvar {

IdlePreview::IdlePreview(const QString &hint, QWidget *parent)
    : IdlePreview(QStringLiteral("film.stack"), PanelLook::secondaryText(), hint, parent)
{
}

IdlePreview::IdlePreview(const QString &symbol, const QColor &symbolColor, const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 0, 18, 0);
    stack->setSpacing(9);
    stack->addStretch(1);
    m_symbol = new SymbolView(symbol, PanelLook::stateIconSize, symbolColor, this);
    stack->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_text = new QLabel(text, this);
    // Plain text, so a hint containing angle brackets is shown as written rather than read as
    // markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_text->setFont(PanelLook::font(PanelLook::bodySize));
    PanelLook::setTextColor(*m_text, PanelLook::secondaryText());
    stack->addWidget(m_text);
    stack->addStretch(1);
}

void IdlePreview::setText(const QString &text)
{
    m_text->setText(text);
}

QString IdlePreview::text() const
{
    return m_text->text();
}

} // namespace lumvar
