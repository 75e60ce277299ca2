#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace lumvar {

class ExternalTextLink;
class SymbolView;

enum class InlineNoticeKind { info, warning, error };

/// A coloured notice row: icon, title, optional message and link, optional dismiss button.
/// Every text is shown as plain text and wraps rather than being cut.
class InlineNotice final : public QWidget
{
    Q_OBJECT

public:
    struct Content
    {
        InlineNoticeKind kind = InlineNoticeKind::info;
        QString title;
        std::optional<QString> message;
        std::optional<QString> linkTitle;
        std::optional<QUrl> linkURL;
        std::function<void()> onDismiss;
        std::function<void()> onLinkOpen;
    };

    explicit InlineNotice(Content content, QWidget *parent = nullptr);

    [[nodiscard]] InlineNoticeKind kind() const { return m_kind; }
    [[nodiscard]] QLabel *titleLabel() const { return m_title; }
    /// Null when the notice has no message.
    [[nodiscard]] QLabel *messageLabel() const { return m_message; }
    /// Null unless both a link title and a link address were given.
    [[nodiscard]] ExternalTextLink *link() const { return m_link; }
    /// Null without a dismiss callback.
    [[nodiscard]] QAbstractButton *dismissButton() const { return m_dismiss; }
    [[nodiscard]] SymbolView *icon() const { return m_icon; }

    [[nodiscard]] static QString symbolName(InlineNoticeKind kind);
    [[nodiscard]] static QColor tint(InlineNoticeKind kind);
    [[nodiscard]] static QColor background(InlineNoticeKind kind);

    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    InlineNoticeKind m_kind = InlineNoticeKind::info;
    SymbolView *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    ExternalTextLink *m_link = nullptr;
    QAbstractButton *m_dismiss = nullptr;
};

} // namespace lumvar
