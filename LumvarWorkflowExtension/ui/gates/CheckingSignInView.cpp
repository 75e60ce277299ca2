/*
 * Builds a spinner above a plain-text, secondary-coloured label. Equal stretches above and below
 * keep the pair vertically centred at any height, and text reads the label back.
 */
#include "ui/gates/CheckingSignInView.h"

#include "ui/look/PanelLook.h"
#include "ui/look/Spinner.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lumvar {

namespace {
// The size of a default, not a small, indeterminate indicator.
constexpr int spinnerSide = 32;
} // namespace

CheckingSignInView::CheckingSignInView(QWidget *parent)
    : QWidget(parent)
{
    m_label = new QLabel(QStringLiteral("Checking sign-in…"), this);
    // Plain text keeps the label from ever being read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(PanelLook::font(PanelLook::bodySize));
    PanelLook::setTextColor(*m_label, PanelLook::secondaryText());

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(new Spinner(spinnerSide, this), 0, Qt::AlignHCenter);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QString CheckingSignInView::text() const
{
    return m_label->text();
}

} // namespace lumvar
