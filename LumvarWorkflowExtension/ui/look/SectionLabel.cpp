/*
 * A plain-text label in the section font, upper-cased when drawn and coloured with the secondary
 * text colour.
 */
#include "ui/look/SectionLabel.h"

#include "ui/look/PanelLook.h"

namespace lumvar {

SectionLabel::SectionLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(PanelLook::sectionLabelFont());
    PanelLook::setTextColor(*this, PanelLook::secondaryText());
}

} // namespace lumvar
