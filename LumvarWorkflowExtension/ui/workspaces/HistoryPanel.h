#pragma once

#include "async/CancelToken.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QVBoxLayout;

class QScrollArea;

namespace lumvar {

class HistoryJobCard;
class JobHistoryManager;
class PanelScrollArea;
class Spinner;

/// The History workspace: the account's latest jobs as cards, with a spinner while the first list
/// loads, the failure with "Try again" when there is no list, and a hint when there are no jobs.
/// Cards are kept per job id and updated in place, so the manager's polls never rebuild a card or
/// restart its video. Every time it comes on screen it refreshes the list.
class HistoryPanel final : public QWidget
{
    Q_OBJECT

public:
    enum class Content { loading, failed, jobs, empty };

    explicit HistoryPanel(JobHistoryManager &manager, QWidget *parent = nullptr);
    ~HistoryPanel() override;

    [[nodiscard]] Content content() const { return m_content; }
    /// The cards in list order.
    [[nodiscard]] std::vector<HistoryJobCard *> cards() const;
    [[nodiscard]] QLabel *errorMessageLabel() const { return m_errorMessage; }
    [[nodiscard]] QWidget *tryAgainButton() const { return m_tryAgain; }
    [[nodiscard]] QScrollArea *scrollArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void sync();
    void syncCards();
    void cancelRefresh();

    QPointer<JobHistoryManager> m_manager;
    Content m_content = Content::empty;
    PanelScrollArea *m_scrollArea = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_spinnerRow = nullptr;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorMessage = nullptr;
    QWidget *m_tryAgain = nullptr;
    QWidget *m_cardsBox = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QLabel *m_emptyText = nullptr;
    /// Each job id's card, in list order.
    std::vector<std::pair<QString, QPointer<HistoryJobCard>>> m_cards;
    /// The refresh this panel started; it ends when the panel goes.
    std::optional<CancelToken> m_refresh;
};

} // namespace lumvar
