#include "workflow/ToolViewModelHarness.h"

#include "support/MediaFixtures.h"
#include "ui/controls/DurationOptionRow.h"
#include "ui/controls/ExternalTextLink.h"
#include "ui/controls/GenerateExtensionButton.h"
#include "ui/controls/HelpButton.h"
#include "ui/controls/ModelNotesButton.h"
#include "ui/controls/ModelPicker.h"
#include "ui/controls/OutputOptionsSection.h"
#include "ui/controls/PromptSection.h"
#include "ui/controls/ResetButton.h"
#include "ui/controls/ResolutionOptionRow.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/workspaces/ClipTile.h"
#include "ui/workspaces/DropPlaceholder.h"
#include "ui/workspaces/GenerativeExtendView.h"
#include "ui/workspaces/LoadedClipRow.h"
#include "ui/look/PanelLook.h"
#include "ui/workspaces/PreparingClipRow.h"
#include "ui/workspaces/SourceClipSection.h"
#include "ui/look/SymbolButton.h"
#include "workflow/FCPClipDropZone.h"
#include "workflow/GenerativeExtendViewModel.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWindow>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;
using namespace std::chrono_literals;
using test::Fixture;
using test::MediaFixtures;
using test::ToolViewModelHarness;
using Shown = SourceClipSection::Shown;

namespace {

// Colours read back from a rendered image carry 8 bits per channel.
bool closeTo(const QColor &actual, const QColor &expected)
{
    const auto near = [](float a, float b) { return std::abs(a - b) <= 1.5f / 255; };
    return near(actual.redF(), expected.redF()) && near(actual.greenF(), expected.greenF()) &&
           near(actual.blueF(), expected.blueF());
}

// Screenshots of each state, for looking at by eye; not compared.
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

// The panel over a real view model: real validation and preparation of real movie files.
class GenerativeExtendViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installPanelLook();
        harness.signIn();
        model = std::make_unique<GenerativeExtendViewModel>(nullptr, harness.services());
        view = std::make_unique<GenerativeExtendView>(*model, harness.users, [this] { ++guideOpened; });
        view->resize(420, 900);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(test::waitUntil([&] { return !model->models().empty(); }));
    }

    void TearDown() override
    {
        view.reset();
        model.reset();
    }

    SourceClipSection &section() const { return *view->sourceClipSection(); }

    // A copy of a fixture, as the host's own media would be.
    QString hostCopy(Fixture fixture, const QString &name) const
    {
        const QString target = host.filePath(name);
        QFile::copy(MediaFixtures::path(fixture), target);
        return target;
    }

    // The middle of the card's body, in the panel's coordinates.
    QPoint bodyCentre() const
    {
        QWidget *row = section().shown() == Shown::empty     ? static_cast<QWidget *>(section().placeholder())
                       : section().shown() == Shown::loaded ? static_cast<QWidget *>(section().loadedRow())
                                                             : static_cast<QWidget *>(section().preparingRow());
        return row->mapTo(view.get(), row->rect().center());
    }

    // Drags a file from a file manager over the card and drops it where a person would: the
    // events go to whatever widget is on top at that point.
    void dropFile(const QString &path)
    {
        const QPoint at = bodyCentre();
        QWidget *target = view->childAt(at);
        ASSERT_EQ(target, section().dropZone()) << "the drop zone lies over the card's state";
        const QPoint local = target->mapFrom(view.get(), at);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(local, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDragMoveEvent move(local, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(local), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        ASSERT_TRUE(drop.isAccepted());
    }

    bool isLoaded(const QString &name) const
    {
        return section().shown() == Shown::loaded && model->droppedClip() && model->droppedClip()->name == name;
    }

    ToolViewModelHarness harness;
    QTemporaryDir host;
    std::unique_ptr<GenerativeExtendViewModel> model;
    std::unique_ptr<GenerativeExtendView> view;
    int guideOpened = 0;
};

TEST_F(GenerativeExtendViewTest, ADroppedFileIsPreparedThenShownWithItsThumbnailAndTrackLine)
{
    EXPECT_EQ(section().shown(), Shown::empty);
    EXPECT_FALSE(section().clearButton()->isVisible()) << "an empty card has no header button";
    shoot(*view, "ge-empty");

    // What the card showed at each step, and the header button's help then.
    std::vector<std::pair<Shown, QString>> seen;
    const auto record = [&] {
        seen.emplace_back(section().shown(),
                          section().clearButton()->isVisible() ? section().clearButton()->toolTip() : QString());
        if (section().shown() == Shown::preparing && seen.size() == 1)
            shoot(*view, "ge-preparing");
    };
    QObject::connect(model.get(), &GenerativeExtendViewModel::isPreparingClipChanged, view.get(), record);
    QObject::connect(model.get(), &GenerativeExtendViewModel::droppedClipChanged, view.get(), record);

    // Twenty seconds: cut to its last five, which takes a moment.
    dropFile(hostCopy(Fixture::LongH264, QStringLiteral("Harbour at dusk.mp4")));
    EXPECT_EQ(section().preparingRow()->name(), QStringLiteral("Harbour at dusk.mp4"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return isLoaded(QStringLiteral("Harbour at dusk.mp4")) && section().loadedRow()->tile()->hasThumbnail() &&
                     model->droppedClipMediaInfo(); },
        120s));
    QCoreApplication::processEvents();

    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(Shown::preparing, QStringLiteral("Cancel")));
    EXPECT_EQ(seen.back(), std::make_pair(Shown::loaded, QStringLiteral("Remove clip")));
    const QStringList lines = section().loadedRow()->lines();
    ASSERT_EQ(lines.size(), 4) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Harbour at dusk.mp4"));
    EXPECT_EQ(lines[1], QStringLiteral("Duration ") + model->droppedClip()->durationText());
    EXPECT_NE(lines[1], QStringLiteral("Duration Unknown duration"));
    EXPECT_EQ(lines[2], model->droppedClipMediaInfo()->summary());
    EXPECT_EQ(lines[3], model->hostSummary());
    EXPECT_TRUE(section().clearButton()->isVisible());
    shoot(*view, "ge-loaded");
}

TEST_F(GenerativeExtendViewTest, NothingBelowTheCardMovesWhileADroppedClipLoads)
{
    // The card's height at each step of a drop, taken as the editor would see it: laid out, before
    // anything else happens.
    std::vector<std::pair<std::string, int>> heights;
    const auto measure = [&](const char *step) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        heights.emplace_back(step, section().height());
    };
    QObject::connect(model.get(), &GenerativeExtendViewModel::isPreparingClipChanged, view.get(), [&] {
        if (model->isPreparingClip())
            measure("preparing");
        else if (model->droppedClip() && !model->droppedClipMediaInfo())
            measure("loaded, details on their way");
    });
    QObject::connect(model.get(), &GenerativeExtendViewModel::droppedClipMediaInfoChanged, view.get(), [&] {
        if (model->droppedClipMediaInfo())
            measure("details arrived");
    });

    dropFile(hostCopy(Fixture::ShortH264, QStringLiteral("pier.mp4")));
    ASSERT_TRUE(test::waitUntil([&] { return isLoaded(QStringLiteral("pier.mp4")) && model->droppedClipMediaInfo(); },
                                120s));
    ASSERT_EQ(heights.size(), 3u);
    for (const auto &[step, height] : heights)
        EXPECT_EQ(height, heights.back().second) << step;
    EXPECT_EQ(section().loadedRow()->lines().size(), 4);
}

TEST_F(GenerativeExtendViewTest, ADropOntoALoadedCardStartsAnotherPreparationThatCancelAndRemoveUndo)
{
    dropFile(hostCopy(Fixture::ShortH264, QStringLiteral("first.mp4")));
    ASSERT_TRUE(test::waitUntil([&] { return isLoaded(QStringLiteral("first.mp4")); }, 120s));

    // Onto the loaded clip's row: a new preparation hides it.
    dropFile(hostCopy(Fixture::LongH264, QStringLiteral("second.mp4")));
    EXPECT_EQ(section().shown(), Shown::preparing);
    EXPECT_EQ(section().preparingRow()->name(), QStringLiteral("second.mp4"));
    EXPECT_EQ(section().clearButton()->toolTip(), QStringLiteral("Cancel"));
    EXPECT_TRUE(section().clearButton()->isVisible());

    // Cancel: the card is empty at once and the preparation, when it ends, brings nothing back.
    QTest::mouseClick(section().clearButton(), Qt::LeftButton);
    EXPECT_EQ(section().shown(), Shown::empty);
    EXPECT_FALSE(section().clearButton()->isVisible());
    EXPECT_FALSE(model->droppedClip());
    QTest::qWait(3000);
    EXPECT_EQ(section().shown(), Shown::empty);

    // Remove a loaded clip.
    dropFile(hostCopy(Fixture::ShortH264, QStringLiteral("third.mp4")));
    ASSERT_TRUE(test::waitUntil([&] { return isLoaded(QStringLiteral("third.mp4")); }, 120s));
    EXPECT_EQ(section().clearButton()->toolTip(), QStringLiteral("Remove clip"));
    QTest::mouseClick(section().clearButton(), Qt::LeftButton);
    EXPECT_EQ(section().shown(), Shown::empty);
    EXPECT_FALSE(model->droppedClip());
}

TEST_F(GenerativeExtendViewTest, AHoveringDragHighlightsTheEmptyCardUntilItLeaves)
{
    DropPlaceholder &placeholder = *section().placeholder();
    const QPoint local = section().dropZone()->mapFrom(view.get(), bodyCentre());
    // A point of the placeholder's fill, clear of its border, symbol and text.
    const QPoint fillPoint(6, DropPlaceholder::height / 2);
    const auto fillColour = [&] { return placeholder.grab().toImage().pixelColor(fillPoint); };
    EXPECT_TRUE(closeTo(fillColour(), QColor::fromRgbF(0.11f, 0.11f, 0.12f)));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(MediaFixtures::path(Fixture::ShortH264))});
    QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(section().dropZone(), &enter);
    EXPECT_TRUE(model->isDropTargetHighlighted());
    EXPECT_EQ(placeholder.hintText(), QStringLiteral("Release to load clip"));
    EXPECT_LT(placeholder.highlightAmount(), 1.0) << "the change is animated";
    // 0.15 s of animation; the limit only allows for a busy machine.
    ASSERT_TRUE(test::waitUntil([&] { return placeholder.highlightAmount() == 1.0; }, 3s));
    EXPECT_TRUE(closeTo(fillColour(), QColor::fromRgbF(0.12f, 0.20f, 0.34f)));
    shoot(*view, "ge-highlighted");

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(section().dropZone(), &leave);
    EXPECT_FALSE(model->isDropTargetHighlighted());
    EXPECT_EQ(placeholder.hintText(), QStringLiteral("Drag a video clip here from Final Cut Pro library"));
    ASSERT_TRUE(test::waitUntil([&] { return placeholder.highlightAmount() == 0.0; }, 3s));
    EXPECT_TRUE(closeTo(fillColour(), QColor::fromRgbF(0.11f, 0.11f, 0.12f)));
}

} // namespace

// Qt hands a wheel on to the parents only when it comes from the window system, as a real one
// does; a wheel sent to a widget stays there. Its window-system entry point is Qt's own
// (exported, but without an installed header here), so it is declared as Qt 6.4 defines it.
class QWindowSystemInterface
{
public:
    static bool handleWheelEvent(QWindow *window, const QPointF &local, const QPointF &global, QPoint pixelDelta,
                                 QPoint angleDelta, Qt::KeyboardModifiers mods, Qt::ScrollPhase phase,
                                 Qt::MouseEventSource source);
};

namespace {

// Turns the wheel one notch over the middle of `control`, as a person reading the panel would:
// the window gets it and Qt delivers it to whatever is under the pointer.
void turnWheelOver(QWidget *control, int notches = -1)
{
    QWidget *window = control->window();
    const QPointF at = control->mapTo(window, QRectF(control->rect()).center());
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), at, window->mapToGlobal(at), QPoint(),
                                             QPoint(0, 120 * notches), Qt::NoModifier, Qt::NoScrollPhase,
                                             Qt::MouseEventNotSynthesized);
    QCoreApplication::processEvents();
}

TEST_F(GenerativeExtendViewTest, TheWheelOverAnOptionScrollsThePanelAndNeverChangesTheOption)
{
    // Short enough to scroll, with the options in view.
    view->resize(420, 420);
    QApplication::processEvents();
    OutputOptionsSection &options = *view->outputOptions();
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_TRUE(model->selectedModelID());
    const QString modelID = *model->selectedModelID();
    const double duration = model->duration();
    const OutputResolution resolution = model->resolution();
    ASSERT_GT(options.durationRow()->slider()->maximum(), options.durationRow()->slider()->value())
        << "the duration could move";
    ASSERT_GT(options.picker()->menu()->count(), 1) << "another model could be chosen";

    const std::pair<const char *, QWidget *> controls[] = {
        {"model menu", options.picker()->menu()},
        {"duration slider", options.durationRow()->slider()},
        {"resolution", options.resolutionRow()->segments()},
    };
    for (const auto &[name, control] : controls) {
        SCOPED_TRACE(name);
        bar->setValue(0);
        view->scrollArea()->ensureWidgetVisible(control, 0, 0);
        const int before = bar->value();
        ASSERT_LT(before, bar->maximum());
        turnWheelOver(control);
        EXPECT_GT(bar->value(), before) << "the panel scrolls";
        EXPECT_FALSE(control->hasFocus()) << "the wheel gives no focus";
        EXPECT_EQ(model->selectedModelID(), modelID);
        EXPECT_EQ(model->duration(), duration);
        EXPECT_EQ(model->resolution(), resolution);
    }

    // A control that takes the focus from the keyboard is scrolled into view.
    QComboBox *menu = options.picker()->menu();
    QSlider *slider = options.durationRow()->slider();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(menu->visibleRegion().isEmpty());
    slider->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(slider, Qt::Key_Backtab);
    ASSERT_TRUE(menu->hasFocus());
    EXPECT_EQ(menu->visibleRegion().boundingRect(), menu->rect());
}

// Clicks `control` as a person would: pressed and released over its middle, which gives the
// focus to a control that takes it from a click.
void clickOn(QWidget *control, QPoint at = {})
{
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, at.isNull() ? control->rect().center() : at);
    QCoreApplication::processEvents();
}

TEST_F(GenerativeExtendViewTest, AfterAClickTheWheelOverAnOptionStillScrollsThePanel)
{
    view->resize(420, 420);
    QApplication::processEvents();
    OutputOptionsSection &options = *view->outputOptions();
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QComboBox *menu = options.picker()->menu();
    QSlider *slider = options.durationRow()->slider();
    SegmentedControl *segments = options.resolutionRow()->segments();
    ASSERT_GT(menu->count(), 1);
    const auto bringIntoView = [&](QWidget *control) {
        bar->setValue(0);
        view->scrollArea()->ensureWidgetVisible(control, 0, 0);
    };

    // Another model, picked from the menu with the mouse: the menu has the focus once it closes.
    bringIntoView(menu);
    clickOn(menu);
    QAbstractItemView *list = menu->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const int picked = menu->currentIndex() == 1 ? 0 : 1;
    const QString pickedID = menu->itemData(picked).toString();
    // Qt ignores a release too soon after the click that opened the menu.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(picked, 0)).center());
    ASSERT_TRUE(test::waitUntil([&] { return !list->window()->isVisible(); }));
    ASSERT_EQ(model->selectedModelID(), pickedID);
    ASSERT_TRUE(menu->hasFocus());

    // The slider and the resolution control clicked as well.
    struct Row
    {
        const char *name;
        QWidget *control;
        std::function<void()> click;
    };
    const Row rows[] = {
        {"model menu", menu, [] {}},
        {"duration slider", slider,
         [&] {
             bringIntoView(slider);
             clickOn(slider);
             ASSERT_TRUE(slider->hasFocus());
         }},
        {"resolution", segments,
         [&] {
             bringIntoView(segments);
             ASSERT_GT(segments->segments().size(), 1);
             clickOn(segments, segments->segmentRect(segments->selectedIndex() == 0 ? 1 : 0).center());
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.click();
        const QString modelID = model->selectedModelID().value_or(QString());
        const double duration = model->duration();
        const OutputResolution resolution = model->resolution();
        for (const int notches : {-1, 1}) {
            SCOPED_TRACE(notches);
            // Room to scroll either way, with the control under the pointer.
            bar->setValue(bar->maximum() / 2);
            view->scrollArea()->ensureWidgetVisible(row.control, 0, 0);
            const int before = bar->value();
            ASSERT_TRUE(before > 0 && before < bar->maximum());
            turnWheelOver(row.control, notches);
            EXPECT_NE(bar->value(), before) << "the panel scrolls";
            EXPECT_EQ(model->selectedModelID().value_or(QString()), modelID);
            EXPECT_EQ(model->duration(), duration);
            EXPECT_EQ(model->resolution(), resolution);
        }
    }
}

// Where Tab goes from the first control of the panel, by the controls' accessible names.
QStringList tabWalk(QWidget *first, int steps)
{
    first->setFocus(Qt::TabFocusReason);
    QStringList walked;
    for (int i = 0; i < steps; ++i) {
        QWidget *focused = QApplication::focusWidget();
        walked.append(focused ? focused->accessibleName() : QStringLiteral("(none)"));
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return walked;
}

TEST_F(GenerativeExtendViewTest, TabWalksThePanelTopToBottomAndShowsTheRing)
{
    OutputOptionsSection &options = *view->outputOptions();
    // The notes button comes and goes with the model; it is reached where it is shown.
    std::optional<QString> withNotes;
    for (const VideoModel &m : model->models())
        if (m.notes && !m.notes->isEmpty())
            withNotes = m.id;
    ASSERT_TRUE(withNotes) << "the stand-in's catalog has a model with notes";
    model->selectModel(*withNotes);
    QApplication::processEvents();
    ASSERT_NE(options.picker()->notesButton(), nullptr);

    // With no clip Generate is disabled, so Tab passes it by.
    const QStringList expected{u"Model info"_s, u"Model"_s,  u"Duration"_s, u"Resolution"_s,
                               u"Prompt guide"_s, u"Prompt"_s, u"Reset"_s,   u"Model info"_s};
    const QStringList walked = tabWalk(options.picker()->notesButton()->button(), int(expected.size()));
    EXPECT_EQ(walked.join(QStringLiteral(" > ")).toStdString(), expected.join(QStringLiteral(" > ")).toStdString());

    // Every custom control on the way draws its ring while it has the keyboard focus.
    for (QWidget *control : std::initializer_list<QWidget *>{options.picker()->notesButton()->button(),
                                                             options.resolutionRow()->segments(),
                                                             options.promptSection()->link(), view->resetButton()}) {
        SCOPED_TRACE(control->accessibleName().toStdString());
        control->setFocus(Qt::TabFocusReason);
        const QImage keyboard = control->grab().toImage();
        control->clearFocus();
        control->setFocus(Qt::MouseFocusReason);
        const QImage mouse = control->grab().toImage();
        EXPECT_NE(keyboard, mouse) << "the ring shows for the keyboard only";
    }
    shoot(*view, "ge-focus-ring");
}

TEST(SourceClipRows, PreparingBarNeverLooksEmptyAndALoadedClipShowsWhatIsKnown)
{
    PreparingClipRow preparing;
    const struct
    {
        double progress;
        double shown;
    } rows[] = {{0.0, 0.02}, {-1.0, 0.02}, {0.01, 0.02}, {0.5, 0.5}, {1.0, 1.0}, {1.7, 1.0},
                {std::numeric_limits<double>::quiet_NaN(), 0.02}};
    for (const auto &row : rows) {
        preparing.setProgress(row.progress);
        EXPECT_DOUBLE_EQ(preparing.shownProgress(), row.shown) << row.progress;
    }

    // Without track information or thumbnail: three lines and the film symbol in the tile.
    LoadedClipRow loaded;
    loaded.setClip(DroppedClip{QStringLiteral("<b>clip</b>.mov"), 4.5, std::nullopt});
    loaded.setMediaInfo(std::nullopt);
    loaded.setThumbnail(std::nullopt);
    loaded.setHostSummary(QStringLiteral("Main · 00:00:04"));
    EXPECT_EQ(loaded.lines(), (QStringList{QStringLiteral("<b>clip</b>.mov"), QStringLiteral("Duration 00:00:04:15"),
                                           QStringLiteral("Main · 00:00:04")}));
    EXPECT_FALSE(loaded.tile()->hasThumbnail());
}

} // namespace
