#pragma once

#include "workflow/AppAlert.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <optional>

class QGraphicsOpacityEffect;

namespace lumvar {

class AppAlertCard;
class AppAlertPresenter;

/// Lies over its whole parent and shows the presenter's alert as a card on a dimmed backdrop.
/// A click on the backdrop or on the card's button dismisses the alert; a new alert replaces the
/// card's content in place. Without an alert the layer is hidden, so every click reaches the
/// views beneath. While an alert is up it also holds the keyboard: Tab stays on the card, Enter
/// and Escape both dismiss the alert (its one button is both the default and the cancel), and
/// the focus goes back to where it was once the alert is dismissed. Main thread only.
class AppAlertLayer final : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds animationDuration{150};
    /// The least room kept between the card and the layer's left and right edges.
    static constexpr int sideMargin = 24;

    /// `presenter` must outlive the layer. With a parent, the layer follows the parent's size and
    /// stays above its siblings.
    explicit AppAlertLayer(AppAlertPresenter &presenter, QWidget *parent = nullptr);
    ~AppAlertLayer() override;

    /// The alert on screen, which stays while it fades out after its dismissal.
    [[nodiscard]] const std::optional<AppAlert> &shownAlert() const { return m_shown; }
    [[nodiscard]] AppAlertCard *card() const { return m_card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void sync();
    void dismiss();
    void placeCard();
    void applyOpacity();
    void takeKeyboard();
    void returnKeyboard();

    AppAlertPresenter &m_presenter;
    AppAlertCard *m_card = nullptr;
    QGraphicsOpacityEffect *m_cardOpacity = nullptr;
    std::optional<AppAlert> m_shown;
    // How present the whole overlay is (fade in and out), and how present the card's current
    // content is (a replacement fades in over the previous).
    double m_presence = 0.0;
    double m_contentPresence = 1.0;
    QVariantAnimation m_presenceAnimation;
    QVariantAnimation m_contentAnimation;
    bool m_backdropPressed = false;
    QPointer<QWidget> m_returnFocus;
};

} // namespace lumvar
