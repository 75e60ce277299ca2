#pragma once

#include <QScrollArea>

namespace lumvar {

/// The panels' vertical scroll area: frameless, exactly as wide as the panel, the panel's own
/// background showing through, with a slim scroll indicator in place of a full scroll bar. It
/// scrolls to a control only when a key moved the focus to it.
class PanelScrollArea final : public QScrollArea
{
    Q_OBJECT

public:
    explicit PanelScrollArea(QWidget *parent = nullptr);

    /// Shows `content` (taking ownership) at the viewport's width, growing downwards.
    void setContent(QWidget *content);

    /// Never narrower than the content needs: the content cannot scroll sideways.
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void overlayIndicator();
};

} // namespace lumvar
