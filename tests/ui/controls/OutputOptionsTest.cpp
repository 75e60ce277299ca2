/*
 * Tests the output option controls one by one, then OutputOptionsSection and PromptSection built
 * from them. Each control has a setter that shows a value coming from the view model and a
 * callback for the editor's own changes. The tests hold them to one contract: setters never call
 * back, while user actions (slider actions, clicks, typing and the activated signal) call back
 * once per change. Controls are driven through their public accessors, with no view model
 * involved.
 */
#include "ui/controls/DurationOptionRow.h"
#include "ui/controls/ModelNotesButton.h"
#include "ui/controls/ModelPicker.h"
#include "ui/controls/HelpButton.h"
#include "ui/controls/OutputOptionsSection.h"
#include "ui/controls/PromptSection.h"
#include "ui/controls/ResolutionOptionRow.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/look/Spinner.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;

namespace {

// The display name is "Model " plus the ID, which the picker test reads back as "Model b".
VideoModel model(const QString &id, DurationRange duration, std::vector<QString> resolutions,
                 std::optional<QString> notes = std::nullopt)
{
    VideoModel m;
    m.id = id;
    m.name = u"Model "_s + id;
    m.capabilities.duration = duration;
    m.capabilities.resolutions = std::move(resolutions);
    m.notes = std::move(notes);
    return m;
}

// Halves round away from zero: 7.5 gives 8s, 5.5 gives 6s, -2.5 gives -3s, while 4.49 gives 4s.
TEST(SecondsLabelTest, RoundsHalvesAwayFromZero)
{
    const std::vector<std::pair<double, QString>> rows{
        {4, u"4s"_s}, {7.5, u"8s"_s}, {5.5, u"6s"_s}, {4.49, u"4s"_s}, {-2.5, u"-3s"_s}, {0, u"0s"_s}};
    for (const auto &[seconds, text] : rows)
        EXPECT_EQ(secondsLabel(seconds), text) << seconds;
}

// Stops run from the minimum by the step while they stay within the maximum. A range of 4 to 10 by
// 4 gives stops 4 and 8, while the maximum label still reads 10s. A maximum below the minimum, or
// a zero step, leaves only the minimum. The slider runs over stop indices, so its maximum plus one
// is the number of stops.
TEST(DurationOptionRowTest, SliderStopsOnlyAtTheModelsSteps)
{
    struct Row
    {
        const char *name;
        double min, max, step;
        std::vector<double> stops;
        QString low, high;
    };
    const std::vector<Row> rows{
        {"4 to 12 by 4", 4, 12, 4, {4, 8, 12}, u"4s"_s, u"12s"_s},
        {"step not dividing the range", 4, 10, 4, {4, 8}, u"4s"_s, u"10s"_s},
        {"maximum below minimum pins", 8, 5, 1, {8}, u"8s"_s, u"5s"_s},
        {"zero step pins", 4, 12, 0, {4}, u"4s"_s, u"12s"_s},
        {"single value", 5, 5, 1, {5}, u"5s"_s, u"5s"_s},
    };
    // One row is reused for every case, so each setRange must fully replace the previous stops.
    DurationOptionRow row;
    std::vector<double> written;
    row.setOnDurationChanged([&](double value) { written.push_back(value); });
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        row.setRange(r.min, r.max, r.step);
        // Starting at the minimum puts the slider on index 0. With a single stop, moving to the
        // maximum changes nothing and writes nothing.
        row.setDuration(r.min);
        EXPECT_EQ(row.stops(), r.stops);
        EXPECT_EQ(row.minimumLabel()->text(), r.low);
        EXPECT_EQ(row.maximumLabel()->text(), r.high);
        EXPECT_EQ(row.slider()->maximum() + 1, int(r.stops.size()));
        // The editor moving to the last stop writes exactly that stop's value.
        written.clear();
        // triggerAction moves the slider as an editor would, so the callback fires. For 4 to 10 by
        // 4 it writes 8, never the unreachable 10.
        row.slider()->triggerAction(QAbstractSlider::SliderToMaximum);
        if (r.stops.size() > 1) {
            EXPECT_EQ(written, std::vector<double>{r.stops.back()});
            EXPECT_EQ(row.valueLabel()->text(), secondsLabel(r.stops.back()));
        } else {
            EXPECT_TRUE(written.empty());
        }
    }
}

// A value of 10 in stops 4 and 8 is shown as 10s while the slider sits on index 1. A later
// setRange writes nothing back either, so writes stays 0.
TEST(DurationOptionRowTest, BoundValueIsShownWithoutBeingWrittenBack)
{
    DurationOptionRow row;
    int writes = 0;
    row.setOnDurationChanged([&](double) { ++writes; });
    row.setRange(4, 10, 4);
    row.setDuration(10); // the view model's snapping may give the maximum, which has no stop
    EXPECT_EQ(row.valueLabel()->text(), u"10s"_s);
    EXPECT_EQ(row.slider()->value(), 1);
    row.setRange(2, 12, 2);
    EXPECT_EQ(writes, 0);
}

// The duplicate 1080p collapses and the first-seen order is kept, so selecting 720p selects index
// 1.
TEST(ResolutionOptionRowTest, OneSegmentPerSupportedResolutionInTheModelsOrder)
{
    ResolutionOptionRow row;
    std::vector<OutputResolution> chosen;
    row.setOnResolutionChanged([&](OutputResolution r) { chosen.push_back(r); });

    row.setSupported({OutputResolution::p1080, OutputResolution::p720, OutputResolution::p1080});
    row.setResolution(OutputResolution::p720);
    EXPECT_EQ(row.segments()->segments(), (QStringList{u"1080p"_s, u"720p"_s}));
    EXPECT_EQ(row.segments()->selectedIndex(), 1);
    EXPECT_TRUE(row.segments()->isEnabled());

    // Sizing the control to its hint gives segmentRect real geometry before the click lands on
    // segment 0.
    row.segments()->resize(row.segments()->sizeHint());
    QTest::mouseClick(row.segments(), Qt::LeftButton, {}, row.segments()->segmentRect(0).center());
    EXPECT_EQ(chosen, std::vector<OutputResolution>{OutputResolution::p1080});
    EXPECT_EQ(row.segments()->selectedIndex(), 0);

    // A value the model does not offer selects nothing; no model offers nothing at all.
    row.setResolution(OutputResolution::p480);
    EXPECT_EQ(row.segments()->selectedIndex(), -1);
    row.setSupported({});
    EXPECT_TRUE(row.segments()->segments().isEmpty());
    EXPECT_FALSE(row.segments()->isEnabled());
    // The one callback is still the earlier click: neither setResolution nor setSupported wrote
    // anything.
    EXPECT_EQ(chosen.size(), 1u);
}

// With no models, loading shows the spinner in place of the menu. Once loading ends, an empty,
// disabled menu shows. A reload after models have arrived keeps the menu enabled, with nothing
// current until an ID is selected.
TEST(ModelPickerTest, LoadingEmptyAndLoadedStates)
{
    ModelPicker picker;
    picker.show();
    std::vector<QString> chosen;
    picker.setOnSelect([&](const QString &id) { chosen.push_back(id); });

    picker.setLoading(true);
    EXPECT_TRUE(picker.spinner()->isVisible());
    EXPECT_FALSE(picker.menu()->isVisible());

    picker.setLoading(false);
    EXPECT_FALSE(picker.spinner()->isVisible());
    EXPECT_TRUE(picker.menu()->isVisible());
    EXPECT_FALSE(picker.menu()->isEnabled());
    EXPECT_EQ(picker.menu()->count(), 0);

    const std::vector<VideoModel> models{model(u"a"_s, {4, 8, 4}, {u"720p"_s}),
                                         model(u"b"_s, {4, 8, 4}, {u"720p"_s}, u"Fast"_s)};
    picker.setModels(models);
    picker.setLoading(true); // a reload with models known keeps the menu
    EXPECT_TRUE(picker.menu()->isVisible());
    EXPECT_TRUE(picker.menu()->isEnabled());
    EXPECT_EQ(picker.menu()->count(), 2);
    EXPECT_EQ(picker.menu()->itemText(1), u"Model b"_s);
    EXPECT_EQ(picker.menu()->currentIndex(), -1);

    // Selecting an unknown ID after "b" clears the selection to -1 rather than keeping "b".
    picker.setSelectedModelID(u"b"_s);
    picker.setSelectedModelID(u"unknown"_s);
    EXPECT_EQ(picker.menu()->currentIndex(), -1);
    picker.setSelectedModelID(u"a"_s);
    EXPECT_EQ(picker.menu()->currentIndex(), 0);
    EXPECT_TRUE(chosen.empty()); // programmatic changes never call back

    // Emitting activated stands in for the user's pick, and the callback receives the ID at that
    // index.
    Q_EMIT picker.menu()->activated(1);
    EXPECT_EQ(chosen, std::vector<QString>{u"b"_s});
}

// Notes that are absent or empty give no button. Non-empty notes give a 21 by 21 button whose
// popover is 260 wide, starts no higher than the button's bottom, and holds one plain-text label,
// so markup shows literally.
TEST(ModelPickerTest, NotesButtonOnlyForAModelWithNotesAndTogglesItsPopover)
{
    ModelPicker picker;
    picker.show();
    picker.setModels({model(u"plain"_s, {4, 8, 4}, {}), model(u"empty"_s, {4, 8, 4}, {}, u""_s),
                      model(u"noted"_s, {4, 8, 4}, {}, u"<b>Best</b> for motion"_s)});
    for (const QString &id : {u"plain"_s, u"empty"_s}) {
        picker.setSelectedModelID(id);
        EXPECT_EQ(picker.notesButton(), nullptr) << id.toStdString();
    }
    picker.setSelectedModelID(u"noted"_s);
    ModelNotesButton *notes = picker.notesButton();
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->button()->size(), QSize(21, 21));
    EXPECT_EQ(notes->button()->accessibleName(), u"Model info"_s);

    QTest::mouseClick(notes->button(), Qt::LeftButton);
    ASSERT_TRUE(notes->isPresented());
    QFrame *popover = notes->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->width(), 260);
    EXPECT_GE(popover->geometry().top(), notes->button()->mapToGlobal(QPoint(0, notes->button()->height())).y());
    const auto labels = popover->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), u"<b>Best</b> for motion"_s);
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);

    QTest::mouseClick(notes->button(), Qt::LeftButton);
    EXPECT_FALSE(notes->isPresented());

    // Choosing a model without notes takes the button away.
    QTest::mouseClick(notes->button(), Qt::LeftButton);
    picker.setSelectedModelID(u"plain"_s);
    EXPECT_EQ(picker.notesButton(), nullptr);
}

TEST(ModelNotesButtonTest, PopoverIsAsTallAsItsWrappedNotes)
{
    const QString sentence = u"Strong on camera motion and lighting; weaker with fast hands. "_s;
    for (const int length : {24, 240, 400}) {
        SCOPED_TRACE(length);
        // The sentence is repeated enough times to reach at least `length` characters, then cut to
        // exactly that length.
        const QString notes = sentence.repeated(length / int(sentence.size()) + 1).left(length);
        ModelNotesButton button(notes);
        button.show();
        QTest::mouseClick(button.button(), Qt::LeftButton);
        QFrame *popover = button.popover();
        ASSERT_NE(popover, nullptr);
        const auto labels = popover->findChildren<QLabel *>();
        ASSERT_EQ(labels.size(), 1);
        const QLabel *label = labels[0];
        EXPECT_EQ(popover->width(), 260);
        // Every wrapped line fits, with the 12 padding kept below the text.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // bottom() is inclusive, so adding one gives the popover's end. With a 100 px popover that
        // end is 100, so the label's bottom plus 12 may be at most 100.
        EXPECT_LE(label->geometry().bottom() + 12, popover->rect().bottom() + 1);
        EXPECT_EQ(label->geometry().top(), 12);
    }
}

// Before any model, both rows are disabled, the duration labels read 4s to 4s and no resolution
// segments exist. Selecting a model enables both rows with its stops and its resolutions in the
// model's order.
TEST(OutputOptionsSectionTest, RowsFollowTheSelectedModel)
{
    OutputOptionsSection section({});
    section.show();
    EXPECT_EQ(section.promptSection(), nullptr);
    EXPECT_FALSE(section.durationRow()->isEnabled());
    EXPECT_EQ(section.durationRow()->minimumLabel()->text(), u"4s"_s);
    EXPECT_EQ(section.durationRow()->maximumLabel()->text(), u"4s"_s);
    EXPECT_FALSE(section.resolutionRow()->isEnabled());
    EXPECT_TRUE(section.resolutionRow()->segments()->segments().isEmpty());

    section.setModels({model(u"a"_s, {4, 12, 4}, {u"720p"_s, u"1080p"_s})});
    section.setSelectedModelID(u"a"_s);
    EXPECT_TRUE(section.durationRow()->isEnabled());
    EXPECT_EQ(section.durationRow()->stops(), (std::vector<double>{4, 8, 12}));
    EXPECT_EQ(section.resolutionRow()->segments()->segments(), (QStringList{u"720p"_s, u"1080p"_s}));
}

TEST(PromptSectionTest, LabelFormsAndWriteThrough)
{
    OutputOptionsSection options({true, u"Prompt guide"_s, QUrl(u"https://example.com/g"_s), u"Describe it."_s, {}});
    ASSERT_NE(options.promptSection(), nullptr);
    // Inside the options the prompt title keeps mixed case, while the standalone section below
    // shows an upper-cased "Prompt".
    EXPECT_EQ(options.promptSection()->titleLabel()->font().capitalization(), QFont::MixedCase);

    PromptSection section({true, u"Prompt examples"_s, QUrl(u"https://example.com/e"_s), u"Helper"_s, {}});
    EXPECT_EQ(section.titleLabel()->text(), u"Prompt"_s);
    EXPECT_EQ(section.titleLabel()->font().capitalization(), QFont::AllUppercase);

    std::vector<QString> written;
    section.setOnPromptChanged([&](const QString &text) { written.push_back(text); });
    // Text from the model reaches the editor without calling back.
    section.setPrompt(u"from the model"_s);
    EXPECT_TRUE(written.empty());
    // Typing replaces the selection and calls back once per keystroke, so the callback sees "a",
    // then "ab".
    section.editor()->selectAll();
    QTest::keyClicks(section.editor(), u"ab"_s);
    EXPECT_EQ(written, (std::vector<QString>{u"a"_s, u"ab"_s}));
    // Writing back a value equal to the editor's text must leave the cursor where it is, here at
    // position 2 at the end.
    section.setPrompt(u"ab"_s); // the echo of the editor's own change leaves the cursor alone
    EXPECT_EQ(section.editor()->textCursor().position(), 2);
}

} // namespace
