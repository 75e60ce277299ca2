#pragma once

#include "service/GenerationState.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumvar {

/// What the shared lower half of a tool panel (Generate button, preview, Reset) reads from and
/// calls on either tool view model. The preview is written once against this class and connects
/// to its change signals; both view models derive from it. Main thread only.
///
/// Each signal is emitted after its value changed, and only when it changed.
class GenerationPreviewing : public QObject
{
    Q_OBJECT
    Q_PROPERTY(lumvar::GenerationState state READ state NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY hasResultChanged)
    Q_PROPERTY(bool showsPromptResultTip READ showsPromptResultTip NOTIFY showsPromptResultTipChanged)
    Q_PROPERTY(bool isPreviewMuted READ isPreviewMuted NOTIFY isPreviewMutedChanged)
    Q_PROPERTY(std::optional<QUrl> generatedMediaURL READ generatedMediaURL NOTIFY generatedMediaURLChanged)
    Q_PROPERTY(QString idleHint READ idleHint CONSTANT)
    Q_PROPERTY(bool showsSourceLock READ showsSourceLock CONSTANT)

public:
    using QObject::QObject;

    /// The panel state.
    [[nodiscard]] virtual GenerationState state() const = 0;
    /// The progress bar's value, from `state`: the value while generating, 1 for a result (also
    /// once inserted), 0 otherwise.
    [[nodiscard]] double progress() const { return progressOf(state()); }
    /// A result file belongs to the panel: true for a result, also once inserted.
    [[nodiscard]] bool hasResult() const { return hasResultOf(state()); }
    /// The prompt tip is drawn over the result.
    [[nodiscard]] virtual bool showsPromptResultTip() const = 0;
    /// The result preview plays without sound.
    [[nodiscard]] virtual bool isPreviewMuted() const = 0;
    /// The finished result file (a local file URL), or none.
    [[nodiscard]] virtual std::optional<QUrl> generatedMediaURL() const = 0;
    /// The line shown while the panel is idle.
    [[nodiscard]] virtual QString idleHint() const = 0;
    /// The progress row shows that the source clip is locked.
    [[nodiscard]] virtual bool showsSourceLock() const = 0;

    /// The file to hand to the host when a drag of the result begins: a fresh copy under a
    /// readable name, else the result file itself; none without a result.
    [[nodiscard]] virtual std::optional<QUrl> dragExportURL() = 0;
    /// Flips the mute preference and stores it.
    virtual void togglePreviewMute() = 0;
    /// Hides the prompt tip for good (stored); does nothing where there is no tip.
    virtual void dismissPromptResultTip() = 0;
    /// A drag of the result ended; `accepted` is true when the host took the file.
    virtual void resultDragEnded(bool accepted) = 0;

    [[nodiscard]] static double progressOf(const GenerationState &state)
    {
        if (const std::optional<double> value = state.progress())
            return *value;
        return state.isResult() || state.isInserted() ? 1.0 : 0.0;
    }
    [[nodiscard]] static bool hasResultOf(const GenerationState &state)
    {
        return state.isResult() || state.isInserted();
    }

Q_SIGNALS:
    void stateChanged();
    void progressChanged();
    void hasResultChanged();
    void showsPromptResultTipChanged();
    void isPreviewMutedChanged();
    void generatedMediaURLChanged();
};

} // namespace lumvar
