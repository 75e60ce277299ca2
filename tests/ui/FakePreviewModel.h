#pragma once

#include "workflow/GenerationPreviewing.h"

#include <vector>

namespace lumvar::test {

/// A view model as the preview sees it: values set by the test, calls recorded.
class FakePreviewModel final : public GenerationPreviewing
{
public:
    using GenerationPreviewing::GenerationPreviewing;

    [[nodiscard]] GenerationState state() const override { return m_state; }
    [[nodiscard]] bool showsPromptResultTip() const override { return m_tip; }
    [[nodiscard]] bool isPreviewMuted() const override { return m_muted; }
    [[nodiscard]] std::optional<QUrl> generatedMediaURL() const override { return m_url; }
    [[nodiscard]] QString idleHint() const override { return QStringLiteral("Write a prompt, then generate."); }
    [[nodiscard]] bool showsSourceLock() const override { return m_sourceLock; }

    std::optional<QUrl> dragExportURL() override
    {
        ++dragExportCalls;
        return m_url;
    }
    void togglePreviewMute() override { setMuted(!m_muted); }
    void dismissPromptResultTip() override
    {
        ++dismissCalls;
        setTip(false);
    }
    void resultDragEnded(bool accepted) override { dragEnds.push_back(accepted); }

    void setState(const GenerationState &state)
    {
        const GenerationState previous = m_state;
        if (previous == state)
            return;
        m_state = state;
        Q_EMIT stateChanged();
        if (progressOf(previous) != progressOf(state))
            Q_EMIT progressChanged();
        if (hasResultOf(previous) != hasResultOf(state))
            Q_EMIT hasResultChanged();
    }
    void setURL(std::optional<QUrl> url)
    {
        m_url = std::move(url);
        Q_EMIT generatedMediaURLChanged();
    }
    void setMuted(bool muted)
    {
        m_muted = muted;
        Q_EMIT isPreviewMutedChanged();
    }
    void setTip(bool shows)
    {
        m_tip = shows;
        Q_EMIT showsPromptResultTipChanged();
    }

    bool m_sourceLock = true;
    int dragExportCalls = 0;
    int dismissCalls = 0;
    std::vector<bool> dragEnds;

private:
    GenerationState m_state;
    std::optional<QUrl> m_url;
    bool m_muted = false;
    bool m_tip = false;
};

} // namespace lumvar::test
