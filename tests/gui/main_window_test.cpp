/*
 * Drives a real MainWindow through its public interface and the Qt event system, and checks what
 * comes out: menu texts, command ids, shortcuts, the exit question and timer ticks. The fixture
 * gives the window a recording UI that answers from a prepared list and logs what was asked, so a
 * test queues answers, sends a key or triggers an action, then compares the log, the visibility
 * and the exit status. The timer tests run real event loops for some milliseconds and count
 * handler calls. They must start the live timer before a tick can arrive. One test of the menu
 * table needs no window and stands outside the fixture.
 */
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "gui/gui_clock.h"
#include "gui/main_menu.h"
#include "gui/panel_surface.h"
#include "tests/support/recording_ui.h"

namespace orvan {
namespace {

// Runs the event loop for a while. (QTest::qWait sleeps between its turns, which would
// starve a 1 ms timer.)
void RunEventsFor(int ms) {
    QEventLoop loop;
    // The loop itself is the receiver, so the timer can never fire into a loop that is already
    // gone. PreciseTimer keeps the wait close to `ms`; Qt's default coarse timers may be off by
    // several percent.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done`, for a busy machine up to a generous limit; whether
// `done` came true.
template <typename Done>
bool RunEventsUntil(Done done, int limitMs = 3000) {
    // The condition is tested before the first wait, so one that already holds costs no time.
    // `waited` counts the requested 5 ms slices and not the clock: 3000 means at most 600 turns,
    // which may take longer on a loaded machine.
    for (int waited = 0; !done() && waited < limitMs; waited += 5) {
        RunEventsFor(5);
    }
    // Asked once more, so that a condition which came true in the very last slice still counts.
    return done();
}

// The complete log entry for one exit question. Comparing whole entries checks the caption, the
// wording and, through the length of the vector, how often it was asked.
const std::string kExitAsk = "ask:Orvan:You will exit,do you want to save all of the AMP settings?";

// Each test gets a fresh window, a fresh log and a zero counter, because GoogleTest constructs the
// fixture anew for every TEST_F.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window.SetShutdownHandler([this] { ++shutdowns; });
        window.show();
        // Let the first paint (which renders the skin) happen before anything is timed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // repaint() paints before it returns, whereas update() would only queue a paint event that
        // could fall into a timed section later.
        window.repaint();
    }

    // Declared before `window`, which is constructed with it: members are destroyed in reverse
    // order, so the recorder outlives the window.
    testing::RecordingUi ui;
    MainWindow window{ui};
    // Runs of the shutdown handler: 0 after a cancelled exit and 1 after a confirmed one, so a
    // handler that runs twice is caught too.
    int shutdowns = 0;
};

TEST_F(MainWindowTest, ClientAreaIsTheFixedPanelBelowTheMenuBarWithTheCaption) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvan Ver1.3"));
    const PanelSurface& surface = window.Surface();
    EXPECT_EQ(surface.size(), QSize(799, 562));
    EXPECT_EQ(surface.x(), 0);
    // QRect::bottom() is top + height - 1, hence the + 1: a bar of 22 pixels at y 0 has bottom 21,
    // and the panel starts at 22.
    EXPECT_EQ(surface.y(), window.menuBar()->geometry().bottom() + 1);
    EXPECT_EQ(window.width(), 799);
    EXPECT_EQ(window.height(), window.menuBar()->height() + 562);
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowIcon().isNull());
}

// The items the menu shows (a hidden one is not there for the user).
void CollectMenu(const QList<QAction*>& actions, int depth, std::vector<std::string>& out) {
    for (QAction* action : actions) {
        // Skipping before the recursion drops a hidden item together with its whole submenu.
        if (!action->isVisible()) {
            continue;
        }
        // The number is the nesting depth. A separator has an empty text, so it appears as the
        // depth and a space, such as "1 ". The function appends, so a caller that reuses `out`
        // must clear it first.
        out.push_back(std::to_string(depth) + " " + action->text().toStdString());
        if (action->menu() != nullptr) {
            CollectMenu(action->menu()->actions(), depth + 1, out);
        }
    }
}

TEST_F(MainWindowTest, MenuHasEveryItemWithItsExactText) {
    std::vector<std::string> shown;
    CollectMenu(window.menuBar()->actions(), 0, shown);
    // Depth-first order, each submenu straight after its title, with the & of the mnemonics
    // included. Moving an item, or changing only its mnemonic, therefore fails the test. The slot
    // folder's line is built from the current directory, so the list holds wherever the test is
    // started.
    std::vector<std::string> expected{
        "0 &File",
        "1 &Open File",
        "1 Open &Recent",
        "1 &Save as...",
        "1 &Import filters...",
        "1 &Exit",
        "0 &Edit",
        "1 &Undo",
        "1 &Redo",
        "1 ",
        "1 &Copy Channel",
        "1 &Paste Channel",
        "1 ",
        "1 Store as &A",
        "1 Store as &B",
        "1 S&witch A/B",
        "0 &Amplifiers",
        "1 &Save Settings to AMP(s)",
        "1 &Link All Channel(s)",
        "1 &Factory Default Setting",
        "1 &Verify amplifiers...",
        "1 F&ind amplifiers again",
        "0 DO&RVEX",
        "1 Config &1",
        "2 &Save",
        "2 &Read",
        "1 Config &2",
        "2 &Save",
        "2 &Read",
        "1 Config &3",
        "2 &Save",
        "2 &Read",
        "1 Config &4",
        "2 &Save",
        "2 &Read",
        "1 ",
        "1 Slot files Config_N.zov in " +
            QDir::toNativeSeparators(QDir::currentPath()).toStdString(),
        "0 &View",
        "1 &Frequency Response",
        "0 &Tools",
        "1 &Time alignment...",
        "1 &Measure channels...",
        "1 &Align from measurements...",
        "0 &Help",
        "1 &Manual",
        "1 &ZOV on the Web",
        "1 &Software Update",
        "1 &About Orvan...",
    };
    // A distribution's build has no Software Update; every other item stays.
    if (!kSoftwareUpdateInMenu) {
        // Done before `expected` is copied to `withLine` below, so both comparisons follow the
        // build's setting.
        std::erase(expected, "1 &Software Update");
    }
    EXPECT_EQ(shown, expected);

    // The line that names the amplifiers whose memory differs follows the amplifier
    // commands behind a separator, greyed, and only while it has something to say.
    window.SetNotStoredText(QStringLiteral("Not stored in the amplifiers: AMP-2"));
    shown.clear();
    CollectMenu(window.menuBar()->actions(), 0, shown);
    std::vector<std::string> withLine = expected;
    const auto last = std::find(withLine.begin(), withLine.end(), "1 F&ind amplifiers again");
    // Has to stop the test here: `last + 1` would be undefined on the end iterator.
    ASSERT_NE(last, withLine.end());
    withLine.insert(last + 1, {"1 ", "1 Not stored in the amplifiers: AMP-2"});
    EXPECT_EQ(shown, withLine);
    QAction* line = window.NotStoredItem();
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isEnabled());
    // The first object an action is associated with should be the menu it was added to. value(0)
    // yields null for an empty list and qobject_cast yields null for another type, so the
    // assertion below covers both.
    const auto* menu = qobject_cast<const QMenu*>(line->associatedObjects().value(0));
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> amplifiers = menu->actions();
    // Guards the `size() - 2` index further down.
    ASSERT_GE(amplifiers.size(), 2);
    EXPECT_EQ(amplifiers.back(), line);
    EXPECT_TRUE(amplifiers[amplifiers.size() - 2]->isSeparator());

    // An empty text must take away the separator as well as the line; a separator left behind
    // would show up as an extra "1 ".
    window.SetNotStoredText(QString());
    shown.clear();
    CollectMenu(window.menuBar()->actions(), 0, shown);
    EXPECT_EQ(shown, expected);

    // The slot folder's line is information only, and Open Recent is greyed while empty.
    ASSERT_NE(window.SlotFolderItem(), nullptr);
    EXPECT_FALSE(window.SlotFolderItem()->isEnabled());
    ASSERT_NE(window.RecentMenu(), nullptr);
    EXPECT_FALSE(window.RecentMenu()->menuAction()->isEnabled());
}

TEST_F(MainWindowTest, EveryCommandIdReachesItsOwnHandler) {
    struct Item {
        int id;
        const char* text;
    };
    // Texts repeat (four times "&Save", four times "&Read"), so the id is what tells the items
    // apart, and the text check only confirms that an id sits on the right kind of item.
    const Item items[] = {
        {32771, "&Open File"},
        {32772, "&Save as..."},
        {32774, "&Save Settings to AMP(s)"},
        {32798, "&Link All Channel(s)"},
        {32796, "&Factory Default Setting"},
        {command::kVerifyAmplifiers, "&Verify amplifiers..."},
        {command::kFindAgain, "F&ind amplifiers again"},
        {32784, "&Save"},
        {32785, "&Read"},
        {32786, "&Save"},
        {32787, "&Read"},
        {32788, "&Save"},
        {32789, "&Read"},
        {32790, "&Save"},
        {32791, "&Read"},
        {32776, "&Manual"},
        {32777, "&ZOV on the Web"},
        {32797, "&Software Update"},
        {32783, "&About Orvan..."},
        {command::kUndo, "&Undo"},
        {command::kRedo, "&Redo"},
        {command::kCopyChannel, "&Copy Channel"},
        {command::kPasteChannel, "&Paste Channel"},
        {command::kStoreA, "Store as &A"},
        {command::kStoreB, "Store as &B"},
        {command::kSwitchAb, "S&witch A/B"},
    };
    std::vector<int> ran;
    for (const Item& item : items) {
        // All handlers are installed before the first trigger, so an action wired to the wrong
        // command records the other id instead of nothing. The id is captured by value, as the
        // loop variable does not outlive its turn.
        window.SetCommandHandler(item.id, [&ran, id = item.id] { ran.push_back(id); });
    }
    for (const Item& item : items) {
        QAction* action = window.Action(item.id);
        if (item.id == command::kSoftwareUpdate && !kSoftwareUpdateInMenu) {
            EXPECT_EQ(action, nullptr) << "a distribution's build has no Software Update";
            continue;
        }
        ASSERT_NE(action, nullptr) << item.id;
        EXPECT_EQ(action->text(), QString::fromLatin1(item.text)) << item.id;
        ran.clear();
        action->trigger();
        // Compares the whole list, so a handler that runs twice for one trigger fails as well.
        EXPECT_EQ(ran, std::vector<int>{item.id}) << item.text;
    }
    // An id without an item gives null. The tests below that walk through a range of ids depend on
    // this to skip the gaps.
    EXPECT_EQ(window.Action(32775), nullptr);
}

TEST(MainMenuTest, ADistributionsBuildLeavesOutSoftwareUpdateAndNothingElse) {
    std::vector<int> offered;
    std::vector<int> distribution;
    for (const MenuEntry& entry : kMainMenu) {
        if (InMenu(entry, true)) {
            offered.push_back(entry.Command);
        }
        if (InMenu(entry, false)) {
            distribution.push_back(entry.Command);
        }
    }
    EXPECT_EQ(offered.size(), kMainMenu.size());
    ASSERT_EQ(distribution.size() + 1, kMainMenu.size());
    // Together with the two size checks this pins the difference down: the full menu has every
    // entry, the distribution's has one fewer, and the one that is gone is Software Update.
    EXPECT_EQ(std::count(distribution.begin(), distribution.end(), command::kSoftwareUpdate), 0);
    // The rest of Help stays, in its order.
    std::vector<int> help;
    // Walks the filtered table in its own order, so the comparison below fails on a swapped order
    // and not just on a lost item.
    for (int id : distribution) {
        if (id == command::kManual || id == command::kWeb || id == command::kAbout) {
            help.push_back(id);
        }
    }
    EXPECT_EQ(help, (std::vector<int>{command::kManual, command::kWeb, command::kAbout}));
    // What this build shows follows its own setting.
    EXPECT_EQ(InMenu(kMainMenu[kMainMenu.size() - 2]), kSoftwareUpdateInMenu);
    EXPECT_EQ(kMainMenu[kMainMenu.size() - 2].Command, command::kSoftwareUpdate);
}

TEST_F(MainWindowTest, RemoteControllerItemsAreTheOnlyOnesGreyed) {
    window.SetRemoteMenuEnabled(false);
    for (int id = 32771; id <= 32798; ++id) {
        if (QAction* action = window.Action(id)) {
            // Inside 32784 to 32791 an item must be greyed, outside it must not be: 32791 is
            // expected disabled and 32796 enabled. Ids without an action are skipped.
            EXPECT_EQ(action->isEnabled(), !(id >= 32784 && id <= 32791)) << id;
        }
    }
    window.SetRemoteMenuEnabled(true);
    EXPECT_TRUE(window.Action(32788)->isEnabled());
}

TEST_F(MainWindowTest, MostUsedCommandsHaveTheDesktopsStandardShortcuts) {
    const struct {
        int command;
        QKeySequence::StandardKey key;
        const char* expected;  // the Linux desktops' form
    } cases[] = {
        {command::kOpenFile, QKeySequence::Open, "Ctrl+O"},
        {command::kSaveAs, QKeySequence::SaveAs, "Ctrl+Shift+S"},
        {command::kExit, QKeySequence::Quit, "Ctrl+Q"},
        {command::kSaveToAmplifiers, QKeySequence::Save, "Ctrl+S"},
    };
    for (const auto& c : cases) {
        QAction* action = window.Action(c.command);
        ASSERT_NE(action, nullptr) << c.command;
        // The desktop's own binding wins where it has one.
        const QList<QKeySequence> desktop = QKeySequence::keyBindings(c.key);
        if (!desktop.isEmpty()) {
            EXPECT_EQ(action->shortcuts(), desktop) << c.command;
        } else {
            EXPECT_EQ(action->shortcut().toString().toStdString(), c.expected) << c.command;
        }
        EXPECT_TRUE(action->shortcuts().contains(QKeySequence(QString::fromLatin1(c.expected))))
            << c.command;
    }
    // Nothing else has one: a stray key must not start an operation.
    int withShortcut = 0;
    // The Edit commands have keys too, as the next test shows, so the total of four holds only
    // while their ids lie outside this range. A command added inside it with a shortcut changes
    // the total.
    for (int id = command::kOpenFile; id <= command::kFrequencyResponse; ++id) {
        if (QAction* action = window.Action(id); action && !action->shortcut().isEmpty()) {
            ++withShortcut;
        }
    }
    EXPECT_EQ(withShortcut, 4);
}

// The Edit menu's keys: the desktop's own where it has them, and always the usual ones.
TEST_F(MainWindowTest, EditCommandsHaveTheirKeys) {
    const struct {
        int command;
        std::vector<const char*> keys;
    } cases[] = {
        {command::kUndo, {"Ctrl+Z"}},
        {command::kRedo, {"Ctrl+Shift+Z", "Ctrl+Y"}},
        {command::kCopyChannel, {"Ctrl+C"}},
        {command::kPasteChannel, {"Ctrl+V"}},
        {command::kSwitchAb, {"F2"}},
        {command::kStoreA, {}},
        {command::kStoreB, {}},
    };
    for (const auto& c : cases) {
        QAction* action = window.Action(c.command);
        ASSERT_NE(action, nullptr) << c.command;
        for (const char* key : c.keys) {
            EXPECT_TRUE(action->shortcuts().contains(QKeySequence(QString::fromLatin1(key))))
                << c.command << " " << key;
        }
        // Works in both directions: a command listed with no keys, such as kStoreA, must have none
        // at all, while one with keys may have further desktop bindings besides those listed.
        EXPECT_EQ(c.keys.empty(), action->shortcuts().isEmpty()) << c.command;
    }
}

TEST_F(MainWindowTest, ShortcutRunsItsCommand) {
    int opened = 0;
    window.SetCommandHandler(command::kOpenFile, [&opened] { ++opened; });
    window.activateWindow();
    // Qt delivers a window shortcut only while the window is active, so the key must not be sent
    // before that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
}

TEST_F(MainWindowTest, EscapeAnsweredWithCancelKeepsTheWindow) {
    ui.answers = {Answer::Cancel};
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(ui.events, std::vector<std::string>{kExitAsk});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.Ending());
    EXPECT_EQ(shutdowns, 0);
}

TEST_F(MainWindowTest, EscapeInAnEditBoxAnsweredWithNoClosesTheWindow) {
    // Owned by its parent, the panel surface, so the test does not delete it.
    auto* edit = new QLineEdit(&window.Surface());
    edit->show();
    edit->setFocus();
    ui.answers = {Answer::No};
    // Sent to the edit box and not to the window: the key has to end the program even while a
    // child holds the keyboard.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(ui.events, std::vector<std::string>{kExitAsk});
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Ending());
    EXPECT_EQ(window.ExitStatus(), 0);
    EXPECT_EQ(shutdowns, 1);
}

TEST_F(MainWindowTest, CloseBoxAsksAndCancelKeepsTheWindow) {
    // One answer is used per question, in this order: the first close() is refused, the second
    // goes through.
    ui.answers = {Answer::Cancel, Answer::Yes};
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(shutdowns, 0);
    EXPECT_TRUE(window.close());
    EXPECT_EQ(ui.events, (std::vector<std::string>{kExitAsk, kExitAsk}));
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(window.ExitStatus(), 0);
}

TEST_F(MainWindowTest, ExitCommandEndsWithStatusOneUnlessCancelled) {
    // Kept in place for the whole test. If the window ever called it in place of its own exit,
    // FAIL() would report that.
    window.SetCommandHandler(command::kExit, [] { FAIL() << "Exit cannot be replaced"; });
    ui.answers = {Answer::Cancel, Answer::Yes};
    window.Action(command::kExit)->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.Ending());
    window.Action(command::kExit)->trigger();
    EXPECT_FALSE(window.isVisible());
    // Leaving through the Exit command gives status 1, while Escape and the close box give 0 in
    // the tests above.
    EXPECT_EQ(window.ExitStatus(), 1);
    EXPECT_EQ(shutdowns, 1);
    // Asked once per try, never again while the window goes.
    EXPECT_EQ(ui.events, (std::vector<std::string>{kExitAsk, kExitAsk}));
}

TEST_F(MainWindowTest, ReturnAppliesTheTypedValueAndNeverCloses) {
    int applied = 0;
    window.SetReturnHandler([&applied] { ++applied; });
    auto* edit = new QLineEdit(&window.Surface());
    edit->show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    // Key_Return is the main key and Key_Enter the one on the keypad. Qt reports them as different
    // keys, so both are tried.
    QTest::keyClick(edit, Qt::Key_Enter);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(applied, 3);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(ui.events.empty());
}

TEST_F(MainWindowTest, AnExitQuestionHandedInReplacesThePlainOne) {
    int asked = 0;
    // This question takes no argument, the one in the next test takes the way of ending;
    // SetExitQuestion has to accept both forms.
    window.SetExitQuestion([&asked] {
        ++asked;
        return Answer::No;
    });
    EXPECT_TRUE(window.close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(ui.events.empty());
}

// The question is told how the end was asked for, so that it may differ between them.
TEST_F(MainWindowTest, TheExitQuestionIsToldTheWayTheEndWasAskedFor) {
    using Way = MainWindow::ExitWay;
    std::vector<Way> ways;
    window.SetExitQuestion([&ways](Way way) {
        // Every answer is Cancel, which keeps the window alive for the next of the three attempts.
        ways.push_back(way);
        return Answer::Cancel;
    });
    window.close();
    QTest::keyClick(&window, Qt::Key_Escape);
    window.Action(command::kExit)->trigger();
    EXPECT_EQ(ways, (std::vector<Way>{Way::CloseBox, Way::Escape, Way::ExitCommand}));
    EXPECT_FALSE(window.Ending());
    EXPECT_TRUE(ui.events.empty());
}

// The window wakes only for a pending change: a tick comes once per ArmTick, none without,
// and none after the window ended.
TEST_F(MainWindowTest, ATickComesOnlyWhenArmedAndNoneAfterTheWindowEnds) {
    int ticks = 0;
    window.SetTickHandler([&ticks] { ++ticks; });
    // Arming before StartLiveTimer is lost, not postponed: no tick comes now, nor in the 30 ms
    // after the start below.
    window.ArmTick(1);
    RunEventsFor(20);
    EXPECT_EQ(ticks, 0) << "armed before the live timers were started";

    window.StartLiveTimer();
    RunEventsFor(30);
    EXPECT_EQ(ticks, 0) << "nothing armed, nothing ticks";
    EXPECT_TRUE(window.Idle());

    window.ArmTick(2);
    EXPECT_TRUE(window.TickArmed());
    window.ArmTick(2);  // a newer change restarts the wait: still one tick
    EXPECT_TRUE(RunEventsUntil([&] { return ticks > 0; }));
    // Gives a wrong second tick time to appear before the count is compared.
    RunEventsFor(20);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(window.Idle());

    // Long enough to be still pending when the window closes, so the close has to cancel it. The
    // 40 ms further down outlast both this wait and the 1 ms armed afterwards.
    window.ArmTick(20);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.LiveTimerRunning());
    EXPECT_FALSE(window.TickArmed());
    window.ArmTick(1);
    RunEventsFor(40);
    EXPECT_EQ(ticks, 1);
}

TEST_F(MainWindowTest, TheStartUpRepaintsRunOutAndTheWindowGoesIdle) {
    int repaints = 0;
    window.SetRepaintHandler([&repaints] { ++repaints; });
    // Unlike a tick armed too early, repaints requested before the live timer starts are kept:
    // none runs in the next 50 ms, and all three follow after the start.
    window.StartRepaints(3);
    RunEventsFor(50);
    EXPECT_EQ(repaints, 0) << "the live timers were not started";
    window.StartLiveTimer();
    EXPECT_FALSE(window.Idle());
    EXPECT_TRUE(RunEventsUntil([&] { return window.Idle(); }));
    // Waits three more intervals, so that a fourth repaint would be counted.
    RunEventsFor(3 * MainWindow::kRepaintIntervalMs);
    EXPECT_EQ(repaints, 3);
    EXPECT_EQ(window.RepaintsLeft(), 0);
    EXPECT_TRUE(window.Idle());
}

// While an operation waits, the live timer must not send: a tick that falls due waits for
// the operation's end, and a tick that itself waits is never entered again from inside it.
TEST_F(MainWindowTest, ATickDueWhileTheClockWaitsComesAfterTheWait) {
    GuiClock clock;
    window.WatchClock(&clock);
    int ticks = 0;
    int depth = 0;
    int deepest = 0;
    // `depth` is 1 while the handler runs and would reach 2 if a tick came in during its own wait;
    // `deepest` keeps the highest value seen.
    window.SetTickHandler([&] {
        ++ticks;
        ++depth;
        deepest = std::max(deepest, depth);
        // Due after 1 ms while the wait lasts 5, so every round has a tick that must be held back
        // until the handler returns.
        window.ArmTick(1);  // falls due inside the wait below
        clock.Wait(5);
        --depth;
    });
    window.StartLiveTimer();
    window.ArmTick(1);
    RunEventsFor(50);
    EXPECT_GT(ticks, 2);
    EXPECT_EQ(deepest, 1);

    window.SetTickHandler([&ticks] { ++ticks; });
    // One tick is still armed by the old handler. It has to be used up before `before` is read, or
    // it would be counted as the new one.
    RunEventsUntil([&] { return !window.TickArmed(); });  // the tick the last handler armed
    const int before = ticks;
    window.ArmTick(1);
    clock.Wait(40);
    // Checked straight after the wait: the tick fell due after 1 ms of the 40 and must not have
    // run yet. The lines below show that it was held back, not dropped, and comes once.
    EXPECT_EQ(ticks, before);
    EXPECT_TRUE(RunEventsUntil([&] { return ticks > before; }));
    RunEventsFor(10);
    EXPECT_EQ(ticks, before + 1);
}

TEST_F(MainWindowTest, TheWindowCannotBeClosedWhileAnOperationRuns) {
    GuiClock clock;
    window.WatchClock(&clock);
    // Starts as true so that the check also fails if the timer's lambda never ran during the wait.
    bool closed = true;
    QTimer::singleShot(5, &window, [&] { closed = window.close(); });
    clock.Wait(40);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(window.isVisible());
    // The refusal comes before the exit question: the user is not even asked while an operation
    // runs.
    EXPECT_TRUE(ui.events.empty());
}

}  // namespace
}  // namespace orvan
