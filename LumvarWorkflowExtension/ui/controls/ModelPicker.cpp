/*
 * Shows a "Model" label, an optional notes button, a spinner and a combo box of models, driven by
 * three setters that store state and then call refresh. refresh rebuilds the combo's entries only
 * when ids or names differ, and picks the current index by id. It shows the spinner in place of
 * the menu while an empty first load runs, and creates, updates or removes the notes button for
 * the selected model. The combo's activated signal is the only path to the onSelect callback.
 */
#include "ui/controls/ModelPicker.h"

#include "ui/controls/ModelNotesButton.h"
#include "ui/look/PanelLook.h"
#include "ui/look/Spinner.h"
#include "ui/look/WheelGuard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>

namespace lumvar {

// Linear search. With duplicate ids the first match wins, and the model is returned by value.
std::optional<VideoModel> selectedModelIn(const std::vector<VideoModel> &models, const std::optional<QString> &modelID)
{
    if (!modelID)
        return std::nullopt;
    const auto found = std::find_if(models.begin(), models.end(), [&](const VideoModel &m) { return m.id == *modelID; });
    if (found == models.end())
        return std::nullopt;
    return *found;
}

ModelPicker::ModelPicker(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *label = new QLabel(QStringLiteral("Model"), this);
    label->setFont(PanelLook::rowLabelFont());
    PanelLook::setTextColor(*label, PanelLook::secondaryText());
    row->addWidget(label);
    row->addStretch(1);

    m_controls = new QHBoxLayout;
    m_controls->setSpacing(6);
    m_spinner = new Spinner(16, this);
    m_menu = new QComboBox(this);
    m_menu->setAccessibleName(QStringLiteral("Model"));
    m_menu->setMinimumWidth(120);
    m_menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Turning the wheel over the panel scrolls it; it never picks another model by the way.
    WheelGuard::install(m_menu);
    m_controls->addWidget(m_spinner);
    m_controls->addWidget(m_menu);
    row->addLayout(m_controls);

    // Only the editor's own choice counts: programmatic changes of the menu never call back.
    connect(m_menu, &QComboBox::activated, this, [this](int index) {
        // Item data holds the model id; an empty id is dropped and never reported.
        const QString id = m_menu->itemData(index).toString();
        if (!id.isEmpty() && m_onSelect)
            m_onSelect(id);
    });
    refresh();
}

void ModelPicker::setModels(const std::vector<VideoModel> &models)
{
    // An equal list returns early, so nothing is rebuilt.
    if (m_models == models)
        return;
    m_models = models;
    refresh();
}

void ModelPicker::setSelectedModelID(const std::optional<QString> &modelID)
{
    if (m_selectedModelID == modelID)
        return;
    m_selectedModelID = modelID;
    refresh();
}

void ModelPicker::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    refresh();
}

void ModelPicker::setOnSelect(std::function<void(const QString &)> onSelect)
{
    m_onSelect = std::move(onSelect);
}

std::optional<VideoModel> ModelPicker::selectedModel() const
{
    return selectedModelIn(m_models, m_selectedModelID);
}

void ModelPicker::refresh()
{
    // Keeps clear, addItem and setCurrentIndex from emitting the menu's change signals while the
    // state is applied.
    const QSignalBlocker blocker(m_menu);
    // The entries are rebuilt only when the list itself changed, so an open menu survives a
    // selection or loading change.
    bool same = m_menu->count() == int(m_models.size());
    for (int i = 0; same && i < m_menu->count(); ++i)
        same = m_menu->itemData(i).toString() == m_models[std::size_t(i)].id
               && m_menu->itemText(i) == m_models[std::size_t(i)].name;
    if (!same) {
        m_menu->clear();
        for (const VideoModel &model : m_models)
            m_menu->addItem(model.name, model.id);
    }
    // An absent or empty id selects nothing: the index stays -1 and the menu shows no current
    // entry.
    const QString selected = m_selectedModelID.value_or(QString());
    int index = -1;
    for (int i = 0; i < m_menu->count(); ++i)
        if (!selected.isEmpty() && m_menu->itemData(i).toString() == selected) {
            index = i;
            break;
        }
    m_menu->setCurrentIndex(index);
    // An empty list disables the menu, but it stays visible unless the spinner replaces it.
    m_menu->setEnabled(!m_models.empty());

    // Loading with no models shows the spinner. Loading while models are already listed keeps the
    // menu, so a reload does not hide it.
    const bool spinning = m_loading && m_models.empty();
    m_spinner->setVisible(spinning);
    m_menu->setVisible(!spinning);

    const std::optional<VideoModel> model = selectedModel();
    const bool hasNotes = model && model->notes && !model->notes->isEmpty();
    // The button is created once and inserted first in the controls, ahead of the spinner and the
    // menu.
    if (hasNotes && !m_notes) {
        m_notes = new ModelNotesButton(*model->notes, this);
        m_controls->insertWidget(0, m_notes);
    } else if (hasNotes) {
        m_notes->setNotes(*model->notes);
    } else if (m_notes) {
        // Removing the button takes its popover with it.
        m_notes->hide();
        // Deleted later rather than at once, so it ends after the current event. The pointer is
        // cleared now, so the next refresh with notes builds a new button.
        m_notes->deleteLater();
        m_notes = nullptr;
    }
}

} // namespace lumvar
