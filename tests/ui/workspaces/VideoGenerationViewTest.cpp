#include "workflow/ToolViewModelHarness.h"

#include "ui/controls/GenerateExtensionButton.h"
#include "ui/controls/ModelNotesButton.h"
#include "ui/controls/ModelPicker.h"
#include "ui/controls/OutputOptionsSection.h"
#include "ui/controls/ExternalTextLink.h"
#include "ui/preview/GenerationPreviewSection.h"
#include "ui/look/PanelLook.h"
#include "ui/controls/PromptSection.h"
#include "ui/preview/ResultPreview.h"
#include "ui/controls/ToastView.h"
#include "ui/workspaces/VideoGenerationView.h"
#include "ui/preview/VideoPreview.h"
#include "workflow/VideoGenerationViewModel.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace lumvar;
using namespace std::chrono_literals;
using test::ToolViewModelHarness;

namespace {

// The application's look, as the panel has it, so the screenshots show what an editor sees.
void installPanelLook()
{
    PanelLook::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
}

void shoot(QWidget &widget, const char *name)
{
    QDir().mkpath(QStringLiteral("/tmp/ui-shots-ws"));
    widget.grab().save(QStringLiteral("/tmp/ui-shots-ws/%1.png").arg(QLatin1String(name)));
}

std::unique_ptr<VideoGenerationView> showPanel(VideoGenerationViewModel &model, UserManager &users)
{
    auto view = std::make_unique<VideoGenerationView>(model, users, [] {});
    view->resize(420, 720);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
}

// A whole generation from the panel: the prompt typed in its editor, Generate clicked, the
// stand-in's real result playing in the preview; then the workspace left and shown again.
TEST(VideoGenerationView, AGenerationFromThePanelEndsWithTheResultPlayingAndSurvivesARebuild)
{
    installPanelLook();
    ToolViewModelHarness harness;
    harness.signIn();
    test::awaitTask(harness.users.refreshCredits());
    VideoGenerationViewModel model(harness.services());
    auto view = showPanel(model, harness.users);
    ASSERT_TRUE(test::waitUntil([&] { return !model.models().empty(); }));
    shoot(*view, "vg-idle");

    const QString prompt = QStringLiteral("A slow dolly across a misty lake at dawn");
    QPlainTextEdit *editor = view->promptSection()->editor();
    editor->setFocus();
    QTest::keyClicks(editor, prompt);
    EXPECT_EQ(model.prompt(), prompt);
    ASSERT_TRUE(view->generateButton()->validation().isReady());

    // The toast as it comes up: outside the scrolled column, 16 from the bottom and trailing edges.
    std::optional<QRect> toastBody;
    QWidget *toastParent = nullptr;
    QObject::connect(&model, &ToolViewModel::isToastVisibleChanged, view.get(), [&] {
        if (!model.isToastVisible() || toastBody)
            return;
        ToastView *toast = view->toast();
        toastParent = toast->parentWidget();
        toastBody = toast->geometry().marginsRemoved(ToastView::shadowMargins());
        shoot(*view, "vg-toast");
    });

    QTest::mouseClick(view->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(model.state().isGenerating());
    shoot(*view, "vg-generating");
    ASSERT_TRUE(test::waitUntil([&] { return !model.state().isGenerating(); }, 120s));
    ASSERT_TRUE(model.state().isResult()) << model.state().failureMessage().value_or(QString()).toStdString();

    VideoPreview *video = view->previewSection()->resultPreview()->video();
    ASSERT_TRUE(video);
    ASSERT_TRUE(test::waitUntil([&] {
        return video->playbackStatus().isPlaying && !video->currentImage().isNull();
    }, 30s));
    EXPECT_EQ(video->playbackStatus().source, *model.generatedMediaURL());
    shoot(*view, "vg-result");

    ASSERT_TRUE(toastBody);
    EXPECT_EQ(toastParent, view.get()) << "not part of the scrolled content";
    EXPECT_EQ(view->width() - (toastBody->x() + toastBody->width()), 16);
    EXPECT_EQ(view->height() - (toastBody->y() + toastBody->height()), 16);

    // Away and back: a new panel over the same view model, scrolled to the top again.
    QScrollBar *scroll = view->scrollArea()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    view.reset();
    view = showPanel(model, harness.users);
    EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->promptSection()->prompt(), prompt);
    EXPECT_TRUE(model.state().isResult());
    VideoPreview *again = view->previewSection()->resultPreview()->video();
    ASSERT_TRUE(again);
    EXPECT_TRUE(test::waitUntil([&] {
        return again->playbackStatus().isPlaying;
    }, 30s));
}

} // namespace

// From the prompt, Tab goes on down the panel to Generate and Reset, and round again; the
// prompt keeps no Tab character.
TEST(VideoGenerationView, TabWalksThePanelTopToBottom)
{
    installPanelLook();
    ToolViewModelHarness harness;
    harness.signIn();
    VideoGenerationViewModel model(harness.services());
    auto view = showPanel(model, harness.users);
    ASSERT_TRUE(test::waitUntil([&] { return !model.models().empty(); }));
    model.setPrompt(QStringLiteral("A misty lake"));
    ASSERT_TRUE(test::waitUntil([&] { return view->generateButton()->isEnabled(); }));

    QStringList expected{QStringLiteral("Prompt examples"), QStringLiteral("Prompt")};
    if (ModelNotesButton *notes = view->outputOptions()->picker()->notesButton()) {
        // Its layout shows a control it just took in on a later turn of the event loop.
        ASSERT_TRUE(test::waitUntil([&] { return notes->isVisible(); }));
        expected.append(QStringLiteral("Model info"));
    }
    expected.append({QStringLiteral("Model"), QStringLiteral("Duration"), QStringLiteral("Resolution"),
                     QStringLiteral("Generate Video"), QStringLiteral("Reset"), QStringLiteral("Prompt examples")});
    view->promptSection()->link()->setFocus(Qt::TabFocusReason);
    QStringList walked;
    QStringList cutOff;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QWidget *focused = QApplication::focusWidget();
        walked.append(focused ? focused->accessibleName() : QStringLiteral("(none)"));
        // What Tab reaches is scrolled into view whole, with room around it.
        QWidget *viewport = view->scrollArea()->viewport();
        if (focused && viewport->isAncestorOf(focused)) {
            const QRect shown(focused->mapTo(viewport, QPoint(-8, -8)), focused->size() + QSize(16, 16));
            if (!viewport->rect().contains(shown))
                cutOff.append(focused->accessibleName());
        }
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_TRUE(cutOff.isEmpty()) << cutOff.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(walked.join(QStringLiteral(" > ")).toStdString(), expected.join(QStringLiteral(" > ")).toStdString());
    EXPECT_EQ(model.prompt(), QStringLiteral("A misty lake"));

    // Backtab from Generate goes back up.
    view->generateButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->generateButton(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Resolution"));
}

