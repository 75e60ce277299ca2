/*
 * Tests the shared controls by driving them with synthetic mouse and key input and reading their
 * public accessors. A validation verdict decides the generate button's subline, warning icon,
 * opacities and whether clicks and Space run its action. A click on the button ends text editing
 * elsewhere first. InlineNotice builds its message, link and dismiss button only from the parts it
 * is given. ExternalTextLink opens its page before calling back, with the opening routed through
 * QDesktopServices to a recorder. ResetButton calls its action on a click.
 */
#include "ui/controls/ExternalTextLink.h"
#include "ui/controls/GenerateExtensionButton.h"
#include "ui/controls/InlineNotice.h"
#include "ui/controls/ResetButton.h"
#include "ui/look/SymbolButton.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;

namespace {

// A ready verdict enables the button at full opacity and builds the subline from the credits,
// adding " · usually" and the time when one is given. A blocked verdict disables the button at
// 0.55 opacity and shows its text literally, markup included. Only a warning adds the icon and
// raises the subline opacity to 0.95.
TEST(GenerateExtensionButtonTest, ShowsTheVerdict)
{
    struct Row
    {
        const char *name;
        GenerateValidation verdict;
        QString subline;
        bool warningIcon;
        double sublineOpacity;
        bool enabled;
        double opacity;
    };
    const std::vector<Row> rows{
        {"ready with usual time", GenerateValidation::ready(12, u"45s"_s), u"Est. 12 credits \u00B7 usually 45s"_s, false,
         0.85, true, 1.0},
        {"ready without", GenerateValidation::ready(12, std::nullopt), u"Est. 12 credits"_s, false, 0.85, true, 1.0},
        {"hint", GenerateValidation::blocked(GenerateBlock::hint(u"Drop a clip to start"_s)), u"Drop a clip to start"_s,
         false, 0.85, false, 0.55},
        {"warning", GenerateValidation::blocked(GenerateBlock::warning(u"<i>Not enough</i> credits"_s)),
         u"<i>Not enough</i> credits"_s, true, 0.95, false, 0.55},
    };
    int actions = 0;
    // One button is reused across all rows, so each setValidation must fully replace the previous
    // look and state.
    GenerateExtensionButton button(GenerateValidation::ready(0, std::nullopt), [&] { ++actions; });
    button.resize(300, 60);
    button.show();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        button.setValidation(row.verdict);
        EXPECT_EQ(button.sublineText(), row.subline);
        EXPECT_EQ(button.showsWarningIcon(), row.warningIcon);
        EXPECT_NEAR(button.sublineOpacity(), row.sublineOpacity, 0.005);
        EXPECT_EQ(button.isEnabled(), row.enabled);
        EXPECT_DOUBLE_EQ(button.opacity(), row.opacity);
        actions = 0;
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::keyClick(&button, Qt::Key_Space);
        // When enabled, the click and the Space key each run the action once, giving 2. When
        // blocked, neither runs it.
        EXPECT_EQ(actions, row.enabled ? 2 : 0);
    }
}

TEST(GenerateExtensionButtonTest, ClickCommitsTheTypedPromptFirst)
{
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    auto *editor = new QPlainTextEdit(&panel);
    // Bound like a text field that hands its text over when its editing ends: only a committed
    // edit reaches it.
    QString bound;
    // The filter copies the editor's text only on FocusOut, so the action sees the typed prompt
    // only if the button took focus before running it.
    struct CommitOnEditingEnd final : QObject
    {
        CommitOnEditingEnd(QPlainTextEdit *editor, QString &bound)
            : editor(editor)
            , bound(bound)
        {
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::FocusOut)
                bound = editor->toPlainText();
            // Returning false lets the editor handle its own FocusOut as usual.
            return false;
        }
        QPlainTextEdit *editor;
        QString &bound;
    } commitOnEditingEnd(editor, bound);
    editor->installEventFilter(&commitOnEditingEnd);
    QString usedPrompt;
    bool editingWhenRun = true;
    auto *button = new GenerateExtensionButton(GenerateValidation::ready(5, std::nullopt), [&] {
        usedPrompt = bound;
        editingWhenRun = editor->hasFocus();
    });
    layout->addWidget(editor);
    layout->addWidget(button);
    panel.show();
    // The window must be active for focus changes, and so FocusOut, to be delivered.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    editor->setFocus();
    QTest::keyClicks(editor, u"a slow dolly in"_s);
    ASSERT_TRUE(bound.isEmpty()) << "still being edited";

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(usedPrompt, u"a slow dolly in"_s);
    EXPECT_FALSE(editingWhenRun);

    // Blocked, a click ends no editing.
    editor->setFocus();
    button->setValidation(GenerateValidation::blocked(GenerateBlock::hint(u"Loading models..."_s)));
    QTest::mouseClick(button, Qt::LeftButton);
    // The disabled button took no focus, so the editor keeps it and nothing is committed.
    EXPECT_TRUE(editor->hasFocus());
}

// The message label appears only for a non-empty message, and the link only with both a title and
// an address. The dismiss button appears only with a callback; it is 22 by 22 and has the tooltip
// "Dismiss".
TEST(InlineNoticeTest, OptionalPartsAppearOnlyWhenGiven)
{
    struct Row
    {
        const char *name;
        std::optional<QString> message;
        std::optional<QString> linkTitle;
        std::optional<QUrl> linkURL;
        bool dismissible;
        bool showsMessage, showsLink;
    };
    const QUrl url(u"https://example.com/guide"_s);
    const std::vector<Row> rows{
        {"everything", u"More"_s, u"Guide"_s, url, true, true, true},
        {"empty message", u""_s, u"Guide"_s, url, false, false, true},
        {"no message", std::nullopt, std::nullopt, std::nullopt, false, false, false},
        {"link title without address", u"More"_s, u"Guide"_s, std::nullopt, true, true, false},
        {"address without link title", u"More"_s, std::nullopt, url, false, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int dismissed = 0;
        InlineNotice notice({InlineNoticeKind::warning, u"Title"_s, row.message, row.linkTitle, row.linkURL,
                             row.dismissible ? std::function<void()>([&] { ++dismissed; }) : nullptr, nullptr});
        EXPECT_EQ(notice.messageLabel() != nullptr, row.showsMessage);
        EXPECT_EQ(notice.link() != nullptr, row.showsLink);
        ASSERT_EQ(notice.dismissButton() != nullptr, row.dismissible);
        if (row.dismissible) {
            EXPECT_EQ(notice.dismissButton()->toolTip(), u"Dismiss"_s);
            EXPECT_EQ(notice.dismissButton()->size(), QSize(22, 22));
            QTest::mouseClick(notice.dismissButton(), Qt::LeftButton);
            EXPECT_EQ(dismissed, 1);
        }
    }
}

TEST(InlineNoticeTest, KindsAndLongMessagesWrap)
{
    // The message is 60 copies of "word ", 300 characters, long enough to wrap at every width
    // tried here.
    const QString longMessage = QString(u"word "_s).repeated(60);
    InlineNotice notice({InlineNoticeKind::error, u"<b>Failed</b>"_s, longMessage, std::nullopt, std::nullopt, nullptr,
                         nullptr});
    EXPECT_EQ(notice.titleLabel()->text(), u"<b>Failed</b>"_s);
    EXPECT_EQ(notice.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(notice.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(InlineNotice::symbolName(InlineNoticeKind::error), u"xmark.octagon.fill"_s);
    EXPECT_EQ(InlineNotice::symbolName(InlineNoticeKind::info), u"info.circle.fill"_s);
    // Narrower means taller, never cut: the whole message stays readable.
    EXPECT_GT(notice.heightForWidth(200), notice.heightForWidth(600));
    // Sized to its height for a width of 300, the notice gives the message label at least the
    // height its wrapped lines need.
    notice.resize(300, notice.heightForWidth(300));
    notice.show();
    EXPECT_LE(notice.messageLabel()->width(), 300);
    EXPECT_GE(notice.messageLabel()->height(), notice.messageLabel()->heightForWidth(notice.messageLabel()->width()));
}

// QDesktopServices hands https URLs to the open slot by name, so this recorder needs Q_OBJECT, the
// moc include at the end of the file, and the slot section.
class UrlRecorder : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl &url) { opened.push_back(url); }

public:
    std::vector<QUrl> opened;
};

TEST(ExternalTextLinkTest, OpensThePageThenCallsBack)
{
    UrlRecorder recorder;
    // The handler is removed right after the click, before the checks, so it does not outlive the
    // test.
    QDesktopServices::setUrlHandler(u"https"_s, &recorder, "open");
    std::vector<QString> order;
    // The callback records whether the URL had already been opened when it ran, which is how the
    // test checks the order.
    ExternalTextLink link(u"Prompt guide"_s, QUrl(u"https://example.com/prompts"_s), [&] {
        order.push_back(recorder.opened.empty() ? u"callback before open"_s : u"callback after open"_s);
    });
    QTest::mouseClick(&link, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(u"https"_s);
    EXPECT_EQ(recorder.opened, std::vector<QUrl>{QUrl(u"https://example.com/prompts"_s)});
    EXPECT_EQ(order, std::vector<QString>{u"callback after open"_s});
}

TEST(ResetButtonTest, ClickResets)
{
    int resets = 0;
    ResetButton reset([&] { ++resets; });
    reset.resize(300, 30);
    // The point (10, 20) lies inside the 300 by 30 button, so the click counts as a press on it.
    QTest::mouseClick(&reset, Qt::LeftButton, {}, QPoint(10, 20));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(reset.text(), u"Reset"_s);
}

} // namespace

#include "SharedControlsTest.moc"
