#pragma once

#include "workflow/ToolViewModel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace lumvar {

/// The state behind the Video Generation panel: a generation from a text prompt alone, with no
/// source clip, no upload, no timeline line and no prompt tip. It outlives its panel, so a run
/// goes on while another workspace is shown. Main thread only.
class VideoGenerationViewModel final : public ToolViewModel
{
    Q_OBJECT

public:
    /// The catalog models this tool offers, in order.
    [[nodiscard]] static QStringList modelIDs();

    /// Starts loading the catalog from the event loop.
    explicit VideoGenerationViewModel(Services services = Services::shared(), QObject *parent = nullptr);
    ~VideoGenerationViewModel() override;

    // GenerationPreviewing
    [[nodiscard]] bool showsPromptResultTip() const override { return false; }
    [[nodiscard]] QString idleHint() const override;
    [[nodiscard]] bool showsSourceLock() const override { return false; }
    void dismissPromptResultTip() override {}

    [[nodiscard]] GenerateValidation validation(std::optional<std::int64_t> credits) const override;
    void reset() override;

    /// The prompt holds more than white space.
    [[nodiscard]] bool hasPrompt() const;

protected:
    [[nodiscard]] QString dragExportBaseName() const override;
};

} // namespace lumvar
