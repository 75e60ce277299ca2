/*
 * Shows a labelled row whose segmented control offers each supported output resolution once and
 * marks the bound one. setSupported and setResolution only store state and call sync, which
 * rebuilds the segment titles, the selection and the enabled state from m_offered and
 * m_resolution. A click in the control comes back as an index, which is mapped through m_offered,
 * stored, synced and only then reported through the change callback.
 */
#include "ui/controls/ResolutionOptionRow.h"

#include "ui/look/PanelLook.h"
#include "ui/controls/SegmentedControl.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace lumvar {

ResolutionOptionRow::ResolutionOptionRow(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *label = new QLabel(QStringLiteral("Resolution"), this);
    label->setFont(PanelLook::rowLabelFont());
    PanelLook::setTextColor(*label, PanelLook::secondaryText());
    row->addWidget(label);
    row->addStretch(1);
    m_segments = new SegmentedControl(this);
    m_segments->setAccessibleName(QStringLiteral("Resolution"));
    row->addWidget(m_segments);
    // An index outside m_offered is dropped here, so a stale index from a list that setSupported
    // has since shrunk never reaches the callback.
    m_segments->setOnSelect([this](int index) {
        if (index < 0 || index >= int(m_offered.size()))
            return;
        m_resolution = m_offered[std::size_t(index)];
        sync();
        if (m_onChange)
            m_onChange(m_resolution);
    });
    sync();
}

void ResolutionOptionRow::setSupported(const std::vector<OutputResolution> &supported)
{
    // Keeps the first occurrence of each entry, so supported {p720, p480, p720} gives two
    // segments, in the order p720, p480.
    std::vector<OutputResolution> offered;
    for (const OutputResolution resolution : supported)
        if (std::find(offered.begin(), offered.end(), resolution) == offered.end())
            offered.push_back(resolution);
    m_offered = std::move(offered);
    sync();
}

void ResolutionOptionRow::setResolution(OutputResolution resolution)
{
    m_resolution = resolution;
    sync();
}

void ResolutionOptionRow::setOnResolutionChanged(std::function<void(OutputResolution)> onChange)
{
    m_onChange = std::move(onChange);
}

void ResolutionOptionRow::sync()
{
    QStringList titles;
    for (const OutputResolution resolution : m_offered)
        titles.append(rawValue(resolution));
    m_segments->setSegments(titles);
    // A resolution that is not offered selects nothing (-1) rather than a wrong segment. With
    // nothing offered at all, the control is also disabled.
    const auto selected = std::find(m_offered.begin(), m_offered.end(), m_resolution);
    m_segments->setSelectedIndex(selected == m_offered.end() ? -1 : int(selected - m_offered.begin()));
    m_segments->setEnabled(!m_offered.empty());
}

} // namespace lumvar
