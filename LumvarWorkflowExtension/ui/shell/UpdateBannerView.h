#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace lumvar {

/// The strip along the top of the panel announcing a newer release, with "Update" and, when the
/// panel allows it, a button that dismisses the announcement. It keeps no state of its own.
class UpdateBannerView final : public QWidget
{
    Q_OBJECT
public:
    /// `version` is the release's short version as the feed gives it; it is shown as plain text on
    /// one line. Without `onDismiss` there is no dismiss button.
    UpdateBannerView(const QString &version, std::function<void()> onUpdate, std::function<void()> onDismiss = {},
                     QWidget *parent = nullptr);

    /// The second line in full, before any eliding.
    [[nodiscard]] QString detailText() const { return m_detail; }
    [[nodiscard]] QAbstractButton *updateButton() const { return m_update; }
    /// None when the banner was made without a dismiss action.
    [[nodiscard]] QAbstractButton *dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_detail;
    QAbstractButton *m_update = nullptr;
    QAbstractButton *m_dismiss = nullptr;
};

} // namespace lumvar
