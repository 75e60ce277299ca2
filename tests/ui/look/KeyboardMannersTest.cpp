/*
 * Checks the panel's keyboard behaviour in real shown windows. The focus ring appears only after a
 * Tab or Backtab key press. The scroll area follows the focus only when a key moved it. Buttons
 * react to Space, Return and Enter without modifiers. Containers with a `FocusOrder` make Tab
 * follow on-screen position rather than the order widgets were made in. Ring checks read the
 * widget's painted pixels as well as its `isShown()` state.
 */
#include "ui/look/FocusOrder.h"
#include "ui/look/FocusRing.h"
#include "ui/look/PanelLook.h"
#include "ui/look/PanelScrollArea.h"
#include "ui/look/SymbolButton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace lumvar;

namespace {

// Whether the ring's blue is painted anywhere along the widget's left edge.
bool showsRing(QWidget &widget)
{
    // Only the three leftmost columns are scanned. A tolerance of 40 per channel and alpha above
    // 100 let blended edge pixels still count as the ring colour.
    const QImage image = widget.grab().toImage();
    const QColor ring = PanelLook::focusRing();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < 3 && x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - ring.red()) < 40 && std::abs(pixel.green() - ring.green()) < 40
                && std::abs(pixel.blue() - ring.blue()) < 40 && pixel.alpha() > 100)
                return true;
        }
    }
    return false;
}

// Three buttons in a row let Tab from `other` and Backtab from `third` both land on `button`.
TEST(FocusRingTest, ShowsOnlyWhenAKeyMovedTheFocus)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *other = new SymbolButton(QStringLiteral("xmark"), 12, PanelLook::primaryText(), 30, &window);
    auto *button = new SymbolButton(QStringLiteral("xmark"), 12, PanelLook::primaryText(), 30, &window);
    auto *third = new SymbolButton(QStringLiteral("xmark"), 12, PanelLook::primaryText(), 30, &window);
    layout->addWidget(other);
    layout->addWidget(button);
    layout->addWidget(third);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Handles events left over from one step before the next begins.
    const auto settle = [] { QCoreApplication::processEvents(); };

    // Tab and Backtab keys show it.
    other->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(other, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_TRUE(button->focusRing().isShown());
    EXPECT_TRUE(showsRing(*button));
    settle();
    third->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(third, Qt::Key_Backtab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_TRUE(showsRing(*button));

    // The window losing and regaining the activation, or a popup closing, keeps a key's ring.
    settle();
    other->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(other, Qt::Key_Tab);
    settle();
    // Focus-out and focus-in events are sent by hand with these reasons, standing in for a window
    // or popup round trip; the ring a key showed must survive them.
    for (const Qt::FocusReason back : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        SCOPED_TRACE(int(back));
        QFocusEvent out(QEvent::FocusOut, back);
        QCoreApplication::sendEvent(button, &out);
        QFocusEvent in(QEvent::FocusIn, back);
        QCoreApplication::sendEvent(button, &in);
        EXPECT_TRUE(button->focusRing().isShown());
    }

    // No key, no ring, whatever reason the focus comes with (a click among them), the Tab reason
    // above all: Qt gives it when it passes the focus on from a control that went away (a page
    // closing, a control hidden or disabled while it had the focus).
    for (const Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::ShortcutFocusReason,
                                         Qt::MouseFocusReason, Qt::OtherFocusReason}) {
        SCOPED_TRACE(int(reason));
        // Moving the focus away first gives `button` a fresh focus-in. Even a Tab reason from
        // `setFocus`, with no key pressed, must not show the ring.
        other->setFocus(Qt::OtherFocusReason);
        button->setFocus(reason);
        EXPECT_FALSE(button->focusRing().isShown());
        EXPECT_FALSE(showsRing(*button));
    }
    // While `other` has the focus it is hidden or disabled, so Qt hands the focus to `button`.
    // `other` is restored at the start of each pass.
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hidden" : "disabled");
        other->show();
        other->setEnabled(true);
        other->setFocus(Qt::OtherFocusReason);
        if (hide)
            other->hide();
        else
            other->setEnabled(false);
        ASSERT_TRUE(button->hasFocus()) << "Qt passed the focus on";
        EXPECT_FALSE(button->focusRing().isShown());
        EXPECT_FALSE(showsRing(*button));
    }
}

TEST(PanelScrollAreaTest, ScrollsToAControlOnlyWhenAKeyMovedTheFocusThere)
{
    // A column of buttons, far taller than the area.
    QWidget window;
    auto *outside = new SymbolButton(QStringLiteral("xmark"), 12, PanelLook::primaryText(), 30, &window);
    auto *area = new PanelScrollArea(&window);
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    std::vector<SymbolButton *> buttons;
    // Twelve 60-pixel buttons in a 300-pixel-high window give a scroll range over 200, asserted
    // below.
    for (int i = 0; i < 12; ++i) {
        buttons.push_back(new SymbolButton(QStringLiteral("xmark"), 12, PanelLook::primaryText(), 60, column));
        columnLayout->addWidget(buttons.back());
    }
    area->setContent(column);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(outside);
    layout->addWidget(area);
    window.resize(200, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    QWidget *first = buttons.front();
    QWidget *last = buttons.back();
    // True only when the control's visible region is its whole rect, i.e. not clipped by the area
    // at all.
    const auto shown = [&](QWidget *control) { return control->visibleRegion().boundingRect() == control->rect(); };

    // The focus coming back with the window or out of a popup, a click, a call, or passed on
    // from a control that went away: the panel stays where the editor left it.
    for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason, Qt::MouseFocusReason,
                                         Qt::OtherFocusReason, Qt::TabFocusReason, Qt::BacktabFocusReason}) {
        SCOPED_TRACE(int(reason));
        // Each pass starts with the focus outside and the area scrolled to the bottom, so `first`
        // is out of view. The assertion is that focusing it with the given reason leaves the
        // scroll position alone.
        outside->setFocus(Qt::OtherFocusReason);
        bar->setValue(bar->maximum());
        ASSERT_FALSE(shown(first));
        first->setFocus(reason);
        ASSERT_TRUE(first->hasFocus());
        EXPECT_EQ(bar->value(), bar->maximum());
    }
    // A real switch to another window and back.
    first->setFocus(Qt::MouseFocusReason);
    bar->setValue(bar->maximum());
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(bar->value(), bar->maximum());

    QCoreApplication::processEvents();
    bar->setValue(bar->maximum());
    // With the view at the top, hiding `beforeLast` passes the focus to `last`, which is out of
    // view; the area must not scroll to it.
    QWidget *beforeLast = buttons[buttons.size() - 2];
    beforeLast->setFocus(Qt::OtherFocusReason);
    bar->setValue(0);
    beforeLast->hide();
    ASSERT_TRUE(last->hasFocus()) << "Qt passed the focus on";
    EXPECT_EQ(bar->value(), 0);
    beforeLast->show();

    // Tab and Backtab bring what they reach into view, from outside the area too.
    QCoreApplication::processEvents();
    bar->setValue(bar->maximum());
    outside->setFocus(Qt::OtherFocusReason);
    // Tab from outside the area must scroll from the very bottom back up to `first`.
    QTest::keyClick(outside, Qt::Key_Tab);
    ASSERT_TRUE(first->hasFocus());
    EXPECT_TRUE(shown(first));
    QCoreApplication::processEvents();
    // The first Backtab takes the focus from `first` to `outside`; the test expects the second one
    // to wrap round to `last` and bring it into view.
    first->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(first, Qt::Key_Backtab);
    QTest::keyClick(outside, Qt::Key_Backtab);
    ASSERT_TRUE(last->hasFocus());
    EXPECT_TRUE(shown(last));
}

// Each of Space, Return and Enter clicks once, giving a count of 3; Ctrl+Return and a disabled
// button add nothing.
TEST(PanelButtonTest, SpaceAndEnterPressTheFocusedButton)
{
    SymbolButton button(QStringLiteral("xmark"), 12, PanelLook::primaryText(), 30);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    button.setFocus(Qt::TabFocusReason);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&button, key);
    EXPECT_EQ(clicked.count(), 3);
    QTest::keyClick(&button, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicked.count(), 3) << "a modified Enter belongs to someone else";
    button.setEnabled(false);
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 3) << "a disabled button is not pressed";
}

// A button with a name, as the Tab walk reports it.
QWidget *stop(const QString &name, QSize size, QWidget *parent)
{
    // A fixed size sets where the control sits for the walk, and the object name is what `tabWalk`
    // records.
    auto *button = new SymbolButton(QStringLiteral("xmark"), 10, PanelLook::primaryText(), 10, parent);
    button->setFixedSize(size);
    button->setObjectName(name);
    return button;
}

// `steps` includes the starting control, so `steps - 1` Tab presses follow. Each press goes to
// whatever holds the focus, and an empty name is recorded if nothing does.
QStringList tabWalk(QWidget &window, QWidget *first, int steps)
{
    first->setFocus(Qt::TabFocusReason);
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < steps; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    Q_UNUSED(window);
    return walked;
}

TEST(FocusOrderTest, TabFollowsTheScreenNotTheOrderOfMaking)
{
    // A rail beside a column; both made bottom first, and a row of controls of different
    // heights centred on one line.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *rail = new QWidget(&window);
    auto *column = new QWidget(&window);
    layout->addWidget(rail);
    layout->addWidget(column);
    auto *railLayout = new QVBoxLayout(rail);
    // Both `rail` and `column` are built bottom first, and in the row `menu` is made before
    // `notes` though it sits to its right, so creation order disagrees with the screen everywhere.
    QWidget *railBottom = stop(QStringLiteral("rail bottom"), {40, 40}, rail);
    QWidget *railTop = stop(QStringLiteral("rail top"), {40, 40}, rail);
    railLayout->addWidget(railTop);
    railLayout->addStretch(1);
    railLayout->addWidget(railBottom);
    auto *columnLayout = new QVBoxLayout(column);
    QWidget *last = stop(QStringLiteral("last"), {100, 30}, column);
    auto *row = new QHBoxLayout;
    QWidget *menu = stop(QStringLiteral("menu"), {120, 24}, column);
    QWidget *notes = stop(QStringLiteral("notes"), {21, 21}, column);
    row->addWidget(new QLabel(QStringLiteral("Model"), column));
    row->addStretch(1);
    row->addWidget(notes, 0, Qt::AlignVCenter);
    row->addWidget(menu, 0, Qt::AlignVCenter);
    QWidget *header = stop(QStringLiteral("header"), {100, 30}, column);
    columnLayout->addWidget(header);
    columnLayout->addLayout(row);
    columnLayout->addStretch(1);
    columnLayout->addWidget(last);
    // Each container, and the window around them, gets its own `FocusOrder`; the walks below show
    // the resulting order.
    new FocusOrder(rail);
    new FocusOrder(column);
    new FocusOrder(&window);
    window.resize(400, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Seven steps cover the six controls and then wrap back to `rail top`. `notes` (21 high) comes
    // before `menu` (24 high) because both are centred on one line and `notes` is further left.
    const QStringList expected{QStringLiteral("rail top"), QStringLiteral("rail bottom"), QStringLiteral("header"),
                               QStringLiteral("notes"),    QStringLiteral("menu"),        QStringLiteral("last"),
                               QStringLiteral("rail top")};
    EXPECT_EQ(tabWalk(window, railTop, 7), expected);

    // A control that shows up later is reached where it is shown.
    notes->hide();
    EXPECT_EQ(tabWalk(window, railTop, 5),
              (QStringList{QStringLiteral("rail top"), QStringLiteral("rail bottom"), QStringLiteral("header"),
                           QStringLiteral("menu"), QStringLiteral("last")}));
    QWidget *late = stop(QStringLiteral("late"), {21, 21}, column);
    // Index 2 follows the label and the stretch, putting `late` left of `menu`. Though made last,
    // it is reached between `header` and `menu`.
    row->insertWidget(2, late, 0, Qt::AlignVCenter);
    late->show();
    QApplication::processEvents();
    EXPECT_EQ(tabWalk(window, header, 4),
              (QStringList{QStringLiteral("header"), QStringLiteral("late"), QStringLiteral("menu"), QStringLiteral("last")}));

    // Backtab walks the same chain backwards.
    last->setFocus(Qt::TabFocusReason);
    // Backtab from `last` goes to `menu`, the previous link in the same chain.
    QTest::keyClick(last, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), menu);
}

} // namespace
