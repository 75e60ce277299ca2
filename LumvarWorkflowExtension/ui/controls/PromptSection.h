#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;

namespace lumvar {

class ExternalTextLink;

/// "Prompt" with a help link, a plain-text editor and a helper line. The editor writes every
/// change through at once, so there is never an edit the bound prompt does not hold.
class PromptSection final : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        bool showsSectionLabel = false;
        QString linkTitle;
        QUrl linkURL;
        QString helper;
        std::function<void()> onLinkOpen;
    };

    explicit PromptSection(Options options, QWidget *parent = nullptr);

    /// The bound value; the editor is left alone when it already shows it.
    void setPrompt(const QString &prompt);
    void setOnPromptChanged(std::function<void(const QString &)> onChange);

    [[nodiscard]] QString prompt() const;
    [[nodiscard]] QPlainTextEdit *editor() const { return m_editor; }
    [[nodiscard]] QLabel *titleLabel() const { return m_title; }
    [[nodiscard]] ExternalTextLink *link() const { return m_link; }

private:
    std::function<void(const QString &)> m_onChange;
    bool m_syncing = false;
    QLabel *m_title = nullptr;
    ExternalTextLink *m_link = nullptr;
    QPlainTextEdit *m_editor = nullptr;
};

} // namespace lumvar
