/*
 * Builds the prompt block: a header with a title and an external link, a rounded well holding a
 * plain-text editor, and a helper line. Every textChanged from the editor goes straight to the
 * onChange callback. setPrompt writes bound values in under the m_syncing flag, so those values
 * are not echoed back.
 */
#include "ui/controls/PromptSection.h"

#include "ui/controls/ExternalTextLink.h"
#include "ui/look/PanelLook.h"
#include "ui/look/SectionLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace lumvar {

namespace {
/// The editor's rounded, outlined well: black at 0.22 behind the text.
class PromptWell final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        // The fill covers the full rect. The 1-pixel hairline is inset by half a pixel, with its
        // radius reduced by the same half, so it follows the fill's corners.
        painter.fillPath(PanelLook::roundedRect(bounds, PanelLook::frameRadius), QColor::fromRgbF(0, 0, 0, 0.22f));
        painter.setPen(QPen(PanelLook::hairline(), 1.0));
        painter.drawPath(PanelLook::roundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), PanelLook::frameRadius - 0.5));
    }
};
} // namespace

PromptSection::PromptSection(Options options, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    const QString title = QStringLiteral("Prompt");
    // showsSectionLabel picks the section-label style. Otherwise the title is a plain label styled
    // like the other row labels.
    if (options.showsSectionLabel) {
        m_title = new SectionLabel(title, this);
    } else {
        m_title = new QLabel(title, this);
        m_title->setFont(PanelLook::rowLabelFont());
        PanelLook::setTextColor(*m_title, PanelLook::secondaryText());
    }
    m_link = new ExternalTextLink(options.linkTitle, options.linkURL, std::move(options.onLinkOpen), this);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_link);
    stack->addLayout(header);

    auto *well = new PromptWell(this);
    auto *wellLayout = new QVBoxLayout(well);
    wellLayout->setContentsMargins(8, 8, 8, 8);
    m_editor = new QPlainTextEdit(well);
    m_editor->setAccessibleName(title);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(PanelLook::font(PanelLook::bodySize));
    // A zero document margin leaves the well's 8-pixel layout margin as the text's only inset.
    m_editor->document()->setDocumentMargin(0);
    PanelLook::setTextColor(*m_editor, PanelLook::primaryText());
    // The well draws the background; the editor's own stays clear.
    QPalette clear = m_editor->palette();
    // A transparent base lets the well's fill show through the editor.
    clear.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(clear);
    // Tab moves focus onward instead of inserting a tab character.
    m_editor->setTabChangesFocus(true);
    wellLayout->addWidget(m_editor);
    // The well is held between 88 and 140 pixels tall; longer prompts scroll inside the editor.
    well->setMinimumHeight(88);
    well->setMaximumHeight(140);
    well->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    stack->addWidget(well);

    auto *helper = new QLabel(options.helper, this);
    helper->setTextFormat(Qt::PlainText);
    helper->setWordWrap(true);
    helper->setFont(PanelLook::font(PanelLook::statusSize));
    PanelLook::setTextColor(*helper, PanelLook::secondaryText());
    stack->addWidget(helper);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // m_syncing screens out text set by setPrompt, so only the editor's own edits are
        // reported.
        if (!m_syncing && m_onChange)
            m_onChange(m_editor->toPlainText());
    });
}

void PromptSection::setPrompt(const QString &prompt)
{
    // Equal text returns early, so writing back the value the editor just reported does not
    // replace its text, which would reset its cursor and undo history.
    if (m_editor->toPlainText() == prompt)
        return;
    // The flag is raised only around setPlainText, whose textChanged arrives synchronously.
    m_syncing = true;
    m_editor->setPlainText(prompt);
    m_syncing = false;
}

void PromptSection::setOnPromptChanged(std::function<void(const QString &)> onChange)
{
    m_onChange = std::move(onChange);
}

QString PromptSection::prompt() const
{
    return m_editor->toPlainText();
}

} // namespace lumvar
