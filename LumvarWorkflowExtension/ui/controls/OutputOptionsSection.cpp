/*
 * Stacks a model picker, duration and resolution rows, and an optional prompt section inside a
 * card, with divider bands between them. The section keeps its own copy of the models and the
 * selected id beside the picker's, because applySelectedModel reads them to set the duration range
 * and the supported resolutions. Each setter for either forwards the value and then calls it. bind
 * connects a view model's change signals to these setters, pushes its current values once, and
 * routes the editor's changes back through callbacks that first check the view model still exists.
 */
#include "ui/controls/OutputOptionsSection.h"

#include "ui/controls/DurationOptionRow.h"
#include "ui/controls/ModelPicker.h"
#include "ui/look/PanelLook.h"
#include "ui/controls/PromptSection.h"
#include "ui/controls/ResolutionOptionRow.h"
#include "ui/look/SectionLabel.h"

#include "workflow/ToolViewModel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace lumvar {

namespace {
/// A divider line on a faint band, 12 above and below.
class OptionDivider final : public QWidget
{
public:
    // A fixed height of 25 puts a 1-pixel line at y 12, leaving 12 above and 12 below.
    explicit OptionDivider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(25);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 12, width(), 1), QColor::fromRgbF(1, 1, 1, 0.06f));
        painter.fillRect(QRect(0, 12, width(), 1), QColor::fromRgbF(1, 1, 1, 0.1f));
    }
};

// Without a selected model the duration row shows this range and is disabled.
constexpr double fallbackMinimum = 4;
// With minimum and maximum both 4, the disabled row offers the single value 4.
constexpr double fallbackMaximum = 4;
constexpr double fallbackStep = 1;
} // namespace

OutputOptionsSection::OutputOptionsSection(Options options, QWidget *parent)
    : PanelCard(parent)
{
    QVBoxLayout *stack = contentLayout();
    stack->addWidget(new SectionLabel(QStringLiteral("Output Options"), this));
    stack->addSpacing(16);
    m_picker = new ModelPicker(this);
    stack->addWidget(m_picker);
    stack->addWidget(new OptionDivider(this));
    m_duration = new DurationOptionRow(this);
    stack->addWidget(m_duration);
    stack->addWidget(new OptionDivider(this));
    m_resolution = new ResolutionOptionRow(this);
    stack->addWidget(m_resolution);
    // Without includePrompt no prompt is built, m_prompt stays null, and setPrompt and
    // setOnPromptChanged do nothing.
    if (options.includePrompt) {
        stack->addWidget(new OptionDivider(this));
        // The leading false makes the title a plain row label rather than a section label.
        m_prompt = new PromptSection({false, options.promptLinkTitle, options.promptLinkURL, options.promptHelper,
                                      std::move(options.onPromptLinkOpen)},
                                     this);
        stack->addWidget(m_prompt);
    }
    // Starts in the fallback state, with both rows disabled, before any model arrives.
    applySelectedModel();
}

void OutputOptionsSection::setModels(const std::vector<VideoModel> &models)
{
    // The local copy must change before applySelectedModel runs, because it reads m_models and not
    // the picker's list.
    m_models = models;
    m_picker->setModels(models);
    applySelectedModel();
}

void OutputOptionsSection::setSelectedModelID(const std::optional<QString> &modelID)
{
    m_selectedModelID = modelID;
    m_picker->setSelectedModelID(modelID);
    applySelectedModel();
}

void OutputOptionsSection::setCatalogLoading(bool loading)
{
    // Loading affects only the picker's spinner; the rows keep their state.
    m_picker->setLoading(loading);
}

void OutputOptionsSection::setDuration(double duration)
{
    m_duration->setDuration(duration);
}

void OutputOptionsSection::setResolution(OutputResolution resolution)
{
    m_resolution->setResolution(resolution);
}

void OutputOptionsSection::setPrompt(const QString &prompt)
{
    if (m_prompt)
        m_prompt->setPrompt(prompt);
}

void OutputOptionsSection::setOnSelectModel(std::function<void(const QString &)> onSelect)
{
    m_picker->setOnSelect(std::move(onSelect));
}

void OutputOptionsSection::setOnDurationChanged(std::function<void(double)> onChange)
{
    m_duration->setOnDurationChanged(std::move(onChange));
}

void OutputOptionsSection::setOnResolutionChanged(std::function<void(OutputResolution)> onChange)
{
    m_resolution->setOnResolutionChanged(std::move(onChange));
}

void OutputOptionsSection::setOnPromptChanged(std::function<void(const QString &)> onChange)
{
    if (m_prompt)
        m_prompt->setOnPromptChanged(std::move(onChange));
}

void OutputOptionsSection::applySelectedModel()
{
    // An id missing from the list counts as no model, the same as having no id.
    const std::optional<VideoModel> model = selectedModelIn(m_models, m_selectedModelID);
    if (model) {
        const DurationRange &range = model->capabilities.duration;
        // The range's min, max and step are converted to double for the row.
        m_duration->setRange(double(range.min), double(range.max), double(range.step));
        m_resolution->setSupported(model->supportedResolutions());
    } else {
        m_duration->setRange(fallbackMinimum, fallbackMaximum, fallbackStep);
        // An empty set leaves no resolution supported.
        m_resolution->setSupported({});
    }
    // Both rows are enabled exactly when a model resolves.
    m_duration->setEnabled(model.has_value());
    m_resolution->setEnabled(model.has_value());
}

void OutputOptionsSection::bind(ToolViewModel &viewModel)
{
    ToolViewModel *vm = &viewModel;
    // Each lambda reads the current value from the view model, so the same lambda serves as the
    // signal handler and as the first push below.
    auto models = [this, vm] { setModels(vm->models()); };
    auto selection = [this, vm] { setSelectedModelID(vm->selectedModelID()); };
    auto loading = [this, vm] { setCatalogLoading(vm->isCatalogLoading()); };
    auto duration = [this, vm] { setDuration(vm->duration()); };
    auto resolution = [this, vm] { setResolution(vm->resolution()); };
    auto prompt = [this, vm] { setPrompt(vm->prompt()); };
    // The section is the context object, so these connections end when either the section or the
    // view model is destroyed.
    connect(vm, &ToolViewModel::modelsChanged, this, models);
    connect(vm, &ToolViewModel::selectedModelIDChanged, this, selection);
    connect(vm, &ToolViewModel::isCatalogLoadingChanged, this, loading);
    connect(vm, &ToolViewModel::durationChanged, this, duration);
    connect(vm, &ToolViewModel::resolutionChanged, this, resolution);
    connect(vm, &ToolViewModel::promptChanged, this, prompt);
    // The first push runs in the same order as the connections, with models before the selection.
    models();
    selection();
    loading();
    duration();
    resolution();
    prompt();

    // The callbacks live in the child rows and can outlive the view model. The QPointer becomes
    // null when it is destroyed, so a later edit is dropped instead of being sent to it.
    QPointer<ToolViewModel> guarded(vm);
    setOnSelectModel([guarded](const QString &id) {
        if (guarded)
            guarded->selectModel(id);
    });
    setOnDurationChanged([guarded](double seconds) {
        if (guarded)
            guarded->setDuration(seconds);
    });
    setOnResolutionChanged([guarded](OutputResolution value) {
        if (guarded)
            guarded->setResolution(value);
    });
    setOnPromptChanged([guarded](const QString &text) {
        if (guarded)
            guarded->setPrompt(text);
    });
}

} // namespace lumvar
