#pragma once

#include "service/VideoModel.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QHBoxLayout;

namespace lumvar {

class ModelNotesButton;
class Spinner;

/// "Model", the selected model's notes button, and a pop-up menu of the models by name. A
/// spinner stands in for the menu while the first load runs. Only the editor's own choice of a
/// model is reported, never an empty id.
class ModelPicker final : public QWidget
{
    Q_OBJECT

public:
    explicit ModelPicker(QWidget *parent = nullptr);

    void setModels(const std::vector<VideoModel> &models);
    void setSelectedModelID(const std::optional<QString> &modelID);
    void setLoading(bool loading);
    void setOnSelect(std::function<void(const QString &modelID)> onSelect);

    [[nodiscard]] QComboBox *menu() const { return m_menu; }
    [[nodiscard]] Spinner *spinner() const { return m_spinner; }
    /// Null while the selected model has no notes.
    [[nodiscard]] ModelNotesButton *notesButton() const { return m_notes; }

private:
    void refresh();
    [[nodiscard]] std::optional<VideoModel> selectedModel() const;

    std::vector<VideoModel> m_models;
    std::optional<QString> m_selectedModelID;
    bool m_loading = false;
    std::function<void(const QString &)> m_onSelect;

    QHBoxLayout *m_controls = nullptr;
    QComboBox *m_menu = nullptr;
    Spinner *m_spinner = nullptr;
    ModelNotesButton *m_notes = nullptr;
};

/// The first of `models` whose id is `modelID`; none for none or no match.
[[nodiscard]] std::optional<VideoModel> selectedModelIn(const std::vector<VideoModel> &models,
                                                        const std::optional<QString> &modelID);

} // namespace lumvar
