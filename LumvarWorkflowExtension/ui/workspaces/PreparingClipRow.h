#pragma once

#include <QWidget>

class QLabel;

namespace lumvar {

class ElidedLabel;
class LinearProgressBar;

/// A dropped clip being prepared: a black tile with a spinner, the clip's name, "Preparing…"
/// and the preparation's progress.
class PreparingClipRow final : public QWidget
{
    Q_OBJECT

public:
    /// A bar that never looks empty, so the row shows that something is under way.
    static constexpr double minimumShownProgress = 0.02;

    explicit PreparingClipRow(QWidget *parent = nullptr);

    void setName(const QString &name);
    void setProgress(double progress);
    [[nodiscard]] QString name() const;
    /// The value the bar shows.
    [[nodiscard]] double shownProgress() const;

private:
    ElidedLabel *m_name = nullptr;
    LinearProgressBar *m_bar = nullptr;
};

} // namespace lumvar
