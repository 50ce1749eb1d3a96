// The keyboard and the mouse on the real window and the simulated demo bus: after Enter the
// Edit menu's keys are the menu's, a click with a shaky hand is only a click, Escape always
// asks before the window closes, and a typed value between two grid points is shown and sent
// as the point the amplifier plays.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTest>
#include <QWindow>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/zov_file.h"
#include "gui/main_menu.h"
#include "gui/main_window.h"
#include "gui/panel_surface.h"
#include "gui/tuning_program.h"
#include "link/register_map.h"
#include "model/device_words.h"
#include "model/scales.h"
#include "panel/label_ids.h"
#include "panel/skin_layout.h"
#include "tests/gui/demo_window_fixture.h"

namespace orvan {
namespace {

constexpr int kCh1GainEdit = 1051;
constexpr int kCh2GainEdit = 1052;
constexpr int kCh2GainSlider = 1117;
constexpr int kMasterGainEdit = 1002;
constexpr int kCh3GainSlider = 1118;
constexpr int kCh1DelayEdit = 1058;
constexpr int kHighPassEdit = 1056;
constexpr int kHighPassSlider = 1121;

// A register write as the trace shows it, spelled out from the wire format.
std::string Frame(reg::Register where, int address, std::uint32_t word) {
    const std::uint8_t bytes[] = {0xAA,
                                  0x02,
                                  static_cast<std::uint8_t>(static_cast<int>(where.processor) | 2),
                                  static_cast<std::uint8_t>(address),
                                  static_cast<std::uint8_t>(where.number),
                                  static_cast<std::uint8_t>(word & 0xFF),
                                  static_cast<std::uint8_t>(word >> 8 & 0xFF),
                                  static_cast<std::uint8_t>(word >> 16 & 0xFF),
                                  0xAA};
    std::string text;
    for (std::uint8_t byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

// Every register write goes out twice, as the amplifiers have always been sent them.
std::vector<std::string> Twice(const std::vector<std::string>& frames) {
    std::vector<std::string> twice;
    for (const std::string& frame : frames) {
        twice.insert(twice.end(), {frame, frame});
    }
    return twice;
}
std::vector<std::string> Twice(const std::string& frame) {
    return Twice(std::vector<std::string>{frame});
}

class EditKeysTest : public testing::DemoWindowTest {
  protected:
    QLineEdit* Box(int editId) const { return program_->EditBox(editId); }
    std::string BoxText(int editId) const { return Box(editId)->text().toStdString(); }
    QAction* Item(int command) const { return program_->Window().Action(command); }
    std::string ItemText(int command) const { return Item(command)->text().toStdString(); }
    AmpModel& Model() { return program_->Session().Model(); }

    void Ticks(int count = 3) {
        for (int i = 0; i < count; ++i) {
            program_->Tick();
        }
    }
    // A click into a box: the keyboard goes there and its text is selected.
    void ClickBox(int editId) {
        QTest::mouseClick(Box(editId), Qt::LeftButton, {}, Box(editId)->rect().center());
        QApplication::processEvents();
    }
    // Keys go where the keyboard is, as they do from the keyboard.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr ? focused : &program_->Window(), key, modifiers);
        Ticks();
    }
    void TypeAndEnter(int editId, const char* text) {
        ClickBox(editId);
        QTest::keyClicks(Box(editId), text);
        Key(Qt::Key_Return);
    }

    static QPoint Centre(const skin::SkinRect& rect) {
        return {(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2};
    }
    // Press, the pointer moving by `path` (offsets from the press), release at the last
    // point; the events go to `widget` as the mouse sends them, the button held down.
    void PressMoveRelease(QWidget* widget, QPoint at, const std::vector<QPoint>& path) {
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
        QPoint last = at;
        for (const QPoint& offset : path) {
            last = at + offset;
            QTest::mouseMove(widget, last);
        }
        QTest::mouseRelease(widget, Qt::LeftButton, {}, last);
        Ticks();
    }
    void PressMoveRelease(QPoint at, const std::vector<QPoint>& path) {
        PressMoveRelease(&program_->Window().Surface(), at, path);
    }
    // A normal hand: two or three pixels of wobble between press and release.
    static std::vector<QPoint> Wobble() {
        return {QPoint(1, 0), QPoint(2, 1), QPoint(3, -1), QPoint(2, 2)};
    }
};

// ---- The Edit menu's keys ---------------------------------------------------------------

TEST_F(EditKeysTest, AfterEnterTheEditKeysUndoAndRedoTheStep) {
    const std::string level0 = Frame(reg::Level(2), 1, LevelWord(30));
    const std::string levelMinus9 = Frame(reg::Level(2), 1, LevelWord(21));
    ASSERT_EQ(BoxText(kCh2GainEdit), "0");
    TypeAndEnter(kCh2GainEdit, "-9");
    ASSERT_EQ(BoxText(kCh2GainEdit), "-9");
    ASSERT_EQ(NewWrites(), Twice(levelMinus9));
    ASSERT_EQ(ItemText(command::kUndo), "&Undo CH2 gain");
    ASSERT_TRUE(Box(kCh2GainEdit)->hasFocus()) << "Enter leaves the keyboard in the box";

    struct Case {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* shown;
        int code;
        std::string frame;
        const char* undoText;
        const char* redoText;
    };
    const Case cases[] = {
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, "0", 30, level0, "&Undo", "&Redo CH2 gain"},
        {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, "-9", 21, levelMinus9, "&Undo CH2 gain",
         "&Redo"},
        {"Ctrl+Z again", Qt::Key_Z, Qt::ControlModifier, "0", 30, level0, "&Undo",
         "&Redo CH2 gain"},
        {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "-9", 21, levelMinus9,
         "&Undo CH2 gain", "&Redo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The keyboard in the box again, nothing typed: a click there, as after Enter.
        if (!Box(kCh2GainEdit)->hasFocus()) {
            ClickBox(kCh2GainEdit);
        }
        Key(c.key, c.modifiers);
        EXPECT_EQ(BoxText(kCh2GainEdit), c.shown);
        EXPECT_EQ(Model().Working.Channel(2).Gain, c.code);
        EXPECT_EQ(program_->Slider(kCh2GainSlider)->value(), 30 - c.code);
        EXPECT_EQ(NewWrites(), Twice(c.frame));
        EXPECT_EQ(ItemText(command::kUndo), c.undoText);
        EXPECT_EQ(ItemText(command::kRedo), c.redoText);
    }
}

// While text is typed the keys are the box's: Ctrl+Z takes back the typing and nothing
// else; once the typing is all undone, the next Ctrl+Z is the menu's again.
TEST_F(EditKeysTest, WhileTypingCtrlZUndoesTheTypingOnly) {
    TypeAndEnter(kCh2GainEdit, "-9");
    NewWrites();
    // Still in the box after Enter: Ctrl+A (no menu key) selects its text, typing replaces it.
    ASSERT_TRUE(Box(kCh2GainEdit)->hasFocus());
    QTest::keyClick(Box(kCh2GainEdit), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Box(kCh2GainEdit), "-3");
    ASSERT_EQ(BoxText(kCh2GainEdit), "-3");
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(BoxText(kCh2GainEdit), "-9");
    EXPECT_TRUE(NewWrites().empty());
    EXPECT_EQ(Model().Working.Channel(2).Gain, 21);
    EXPECT_EQ(ItemText(command::kUndo), "&Undo CH2 gain");

    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(BoxText(kCh2GainEdit), "0");
    EXPECT_EQ(NewWrites(), Twice(Frame(reg::Level(2), 1, LevelWord(30))));
    EXPECT_EQ(ItemText(command::kUndo), "&Undo");
}

TEST_F(EditKeysTest, AfterEnterCtrlCAndCtrlVCopyAndPasteTheChannel) {
    TypeAndEnter(kCh1GainEdit, "-9");
    NewWrites();
    ASSERT_FALSE(Item(command::kPasteChannel)->isEnabled());
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(Item(command::kPasteChannel)->isEnabled());
    EXPECT_EQ(ItemText(command::kPasteChannel), "&Paste Channel (CH1)");
    EXPECT_TRUE(NewWrites().empty());

    // CH2 selected alone takes CH1's settings: only its level differs.
    const auto channel = LabelRect({LabelGroup::Channel, 1});
    ASSERT_TRUE(channel.has_value());
    PressMoveRelease(Centre(*channel), {});  // CH1 off: CH2 alone
    ASSERT_EQ(Model().ChannelMask, 0x02);
    ClickBox(kCh2GainEdit);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(BoxText(kCh2GainEdit), "-9");
    EXPECT_EQ(NewWrites(), Twice(Frame(reg::Level(2), 1, LevelWord(21))));
    EXPECT_EQ(ItemText(command::kUndo), "&Undo paste CH1 to CH2");
}

// A menu command that leaves the keyboard in a box: the box gives the keys up as well.
TEST_F(EditKeysTest, AfterAMenuCommandCtrlZUndoesIt) {
    TypeAndEnter(kCh1DelayEdit, "40");
    ASSERT_EQ(NewWrites(), Twice(Frame(reg::Delay(1), 1, DelayByte(40))));
    QMenu* amplifiers = program_->Window().menuBar()->actions().at(2)->menu();
    ASSERT_NE(amplifiers, nullptr);
    amplifiers->popup(program_->Window().mapToGlobal(QPoint(100, 10)));
    QApplication::processEvents();
    ui_.answers = {Answer::Yes};
    QTest::keyClick(amplifiers, Qt::Key_F);  // &Factory Default Setting
    QApplication::processEvents();
    // The desktop gives the window the keyboard back once the menu is gone.
    program_->Window().windowHandle()->requestActivate();
    QApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&program_->Window()));
    Ticks();
    ASSERT_EQ(BoxText(kCh1DelayEdit), "0");
    ASSERT_FALSE(NewWrites().empty());
    ASSERT_EQ(ItemText(command::kUndo), "&Undo factory default");
    ASSERT_EQ(QApplication::focusWidget(), Box(kCh1DelayEdit));

    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(BoxText(kCh1DelayEdit), "40");
    EXPECT_EQ(NewWrites(), Twice(Frame(reg::Delay(1), 1, DelayByte(40))));
    EXPECT_EQ(ItemText(command::kRedo), "&Redo factory default");
}

// ---- Clicks and drags ---------------------------------------------------------------------

// With the high-pass box highlighted, a press on slope 24 that wobbles before the release
// sends what a still click sends, and the high-pass frequency stays.
TEST_F(EditKeysTest, AWobblyClickOnASlopeIsTheClickAlone) {
    ClickBox(kHighPassEdit);
    const std::string highPass = BoxText(kHighPassEdit);
    const std::uint16_t hz = Model().Working.Channel(1).HP_Freq_B3;
    NewWrites();
    const auto slope = LabelRect({LabelGroup::Slope, 4});
    ASSERT_TRUE(slope.has_value());
    PressMoveRelease(Centre(*slope), Wobble());
    const std::vector<std::string> wobbly = NewWrites();
    ASSERT_FALSE(wobbly.empty());
    EXPECT_EQ(BoxText(kHighPassEdit), highPass);
    EXPECT_EQ(Model().Working.Channel(1).HP_Freq_B3, hz);
    EXPECT_EQ(ItemText(command::kUndo), "&Undo CH1,CH2 24 dB/oct slope");

    // The same click without the wobble, from the same settings, sends the same frames.
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_FALSE(NewWrites().empty());
    PressMoveRelease(Centre(*slope), {});
    EXPECT_EQ(NewWrites(), wobbly);
    EXPECT_EQ(BoxText(kHighPassEdit), highPass);
    EXPECT_EQ(program_->Panel().History().UndoCount(), 1u);
}

// With the all-amplifier gain highlighted, a wobbly click on a mute label mutes CH1 and
// raises no gain of any amplifier.
TEST_F(EditKeysTest, AWobblyClickOnAMuteLabelOnlyMutes) {
    ClickBox(kMasterGainEdit);
    ASSERT_EQ(program_->Panel().State().FocusedField, 65);
    const std::string master = BoxText(kMasterGainEdit);
    const std::array<AmpRecord, kAddressCount> records = Model().Records;
    NewWrites();
    const auto mute = LabelRect({LabelGroup::Mute, 1});
    ASSERT_TRUE(mute.has_value());
    PressMoveRelease(Centre(*mute), Wobble());
    EXPECT_EQ(NewWrites(), Twice(Frame(reg::Level(1), 1, LevelWord(0))));
    EXPECT_EQ(BoxText(kMasterGainEdit), master);
    for (int channel = 2; channel <= 5; ++channel) {
        EXPECT_EQ(BoxText(skin::kGainEdits[static_cast<std::size_t>(channel)].Id), "0")
            << "CH" << channel;
    }
    for (int address = 2; address <= kAddressCount; ++address) {
        EXPECT_EQ(Model().Record(address), records[static_cast<std::size_t>(address - 1)])
            << "AMP-" << address;
    }
}

// On bare panel a wobble is no drag; the drag starts once the pointer has gone the desktop's
// drag distance from the press, and then every move is a step.
TEST_F(EditKeysTest, ADragOnBarePanelStartsAfterTheDragDistance) {
    ClickBox(kHighPassEdit);
    const std::string before = BoxText(kHighPassEdit);
    NewWrites();
    const QPoint bare(5, 5);
    PressMoveRelease(bare, Wobble());
    EXPECT_TRUE(NewWrites().empty());
    EXPECT_EQ(BoxText(kHighPassEdit), before);
    EXPECT_EQ(ItemText(command::kUndo), "&Undo");

    const int distance = QApplication::startDragDistance();
    const std::uint16_t start = Model().Working.Channel(1).HP_Freq_B3;
    const std::uint16_t twoUp =
        StepFreq(StepDirection::Up, StepFreq(StepDirection::Up, start, 20000), 20000);
    PressMoveRelease(bare, {QPoint(distance / 2, 0), QPoint(distance - 1, 0), QPoint(distance, 0),
                            QPoint(distance + 1, 0)});
    EXPECT_EQ(BoxText(kHighPassEdit), std::to_string(twoUp));
    const auto highPass = [twoUp](int channel, reg::SectionItem item) {
        return Frame(reg::Section(channel, reg::Pass::HighPass, item), 1, FrequencyWord(twoUp));
    };
    EXPECT_EQ(NewWrites(), Twice({
                               highPass(1, reg::SectionItem::Stage1Frequency),
                               highPass(1, reg::SectionItem::Stage2Frequency),
                               highPass(2, reg::SectionItem::Stage1Frequency),
                               highPass(2, reg::SectionItem::Stage2Frequency),
                           }));
    EXPECT_EQ(ItemText(command::kUndo), "&Undo CH1,CH2 high-pass frequency");
}

// A greyed slider passes its press on to the panel; that press drags nothing either.
TEST_F(EditKeysTest, APressOnAGreyedSliderDragsNothing) {
    const auto amp3 = LabelRect({LabelGroup::Amplifier, 3});  // two channels: no CH3 gain
    ASSERT_TRUE(amp3.has_value());
    PressMoveRelease(Centre(*amp3), {});
    ASSERT_EQ(Model().CurrentAddress, 3);
    QSlider* greyed = program_->Slider(kCh3GainSlider);
    ASSERT_FALSE(greyed->isEnabled());
    ClickBox(kCh1DelayEdit);
    const std::string delay = BoxText(kCh1DelayEdit);
    NewWrites();
    std::vector<QPoint> far;
    for (int step = 2; step <= 40; step += 2) {
        far.emplace_back(step / 4, -step);
    }
    PressMoveRelease(greyed, greyed->rect().center(), far);
    EXPECT_TRUE(NewWrites().empty());
    EXPECT_EQ(BoxText(kCh1DelayEdit), delay);
    EXPECT_EQ(ItemText(command::kUndo), "&Undo");
}

// ---- Escape ---------------------------------------------------------------------------------

// Nothing would be lost, and still Escape asks before the window goes: one key is easily hit
// by mistake. Typed text is dropped first, without a question.
TEST_F(EditKeysTest, EscapeAsksBeforeTheWindowClosesAlsoWithNothingToLose) {
    const std::string closeAsk = std::string("ask:Orvan:") + kCloseQuestion;
    ui_.events.clear();
    ui_.answers = {Answer::No};
    Key(Qt::Key_Escape);
    EXPECT_EQ(ui_.events, std::vector<std::string>{closeAsk});
    EXPECT_FALSE(program_->Window().Ending());
    EXPECT_TRUE(program_->Window().isVisible());

    ClickBox(kCh2GainEdit);
    QTest::keyClicks(Box(kCh2GainEdit), "-3");
    Key(Qt::Key_Escape);
    EXPECT_EQ(BoxText(kCh2GainEdit), "0");
    EXPECT_EQ(ui_.events.size(), 1u) << "the typed text went, no question";

    ui_.answers = {Answer::Yes};
    Key(Qt::Key_Escape);
    EXPECT_EQ(ui_.events, (std::vector<std::string>{closeAsk, closeAsk}));
    EXPECT_TRUE(program_->Window().Ending());
    EXPECT_EQ(program_->Window().ExitStatus(), 0);
    EXPECT_TRUE(NewWrites().empty()) << "nothing to store, nothing sent";
}

// ---- Typed values on the amplifier's grid ------------------------------------------------

// What Enter shows is what plays: the box, the slider, the frames, the settings and the file
// all take the grid point, never the text as typed.
TEST_F(EditKeysTest, ATypedValueBetweenGridPointsIsShownKeptAndSentAsThePointThatPlays) {
    const auto highPass = [](int channel, reg::SectionItem item) {
        return Frame(reg::Section(channel, reg::Pass::HighPass, item), 1, FrequencyWord(1500));
    };
    TypeAndEnter(kHighPassEdit, "1550");
    EXPECT_EQ(BoxText(kHighPassEdit), "1500");
    EXPECT_EQ(program_->Slider(kHighPassSlider)->value(), 360 - 175);
    EXPECT_EQ(NewWrites(), Twice({
                               highPass(1, reg::SectionItem::Stage1Frequency),
                               highPass(1, reg::SectionItem::Stage2Frequency),
                               highPass(2, reg::SectionItem::Stage1Frequency),
                               highPass(2, reg::SectionItem::Stage2Frequency),
                           }));
    EXPECT_EQ(Model().Working.Channel(1).HP_Freq_B3, 1500);
    EXPECT_EQ(Model().Working.Channel(2).HP_Freq_B3, 1500);

    // CH1-CH4 band 1: Q 0.57 plays as 0.55; bass 105 Hz as 110 Hz.
    constexpr int kBandOneQEdit = 1107;
    constexpr int kBassFreqEdit = 1063;
    TypeAndEnter(kBandOneQEdit, "0.57");
    EXPECT_EQ(BoxText(kBandOneQEdit), "0.55");
    EXPECT_EQ(NewWrites(), Twice({
                               Frame(reg::EqBand(1, 1, reg::EqItem::Q), 1, EqQWord(55)),
                               Frame(reg::EqBand(2, 1, reg::EqItem::Q), 1, EqQWord(55)),
                           }));
    TypeAndEnter(kBassFreqEdit, "105");
    EXPECT_EQ(BoxText(kBassFreqEdit), "110");
    EXPECT_EQ(NewWrites(),
              Twice({
                  Frame(reg::Tone(1, reg::ToneItem::BassFrequency), 1, ToneFreqWord(110)),
                  Frame(reg::Tone(2, reg::ToneItem::BassFrequency), 1, ToneFreqWord(110)),
              }));

    // The settings file holds the same values.
    const std::filesystem::path file = dir_ / "grid.zov";
    program_->SetFileChooser([&file](bool) { return std::optional(file); });
    Item(command::kSaveAs)->trigger();
    ASSERT_TRUE(std::filesystem::exists(file));
    AmpModel saved;
    saved.AmpTable = Model().AmpTable;
    ReadSettingsFile(saved, file);
    const ChannelSettings& channel = saved.Record(1).Channel(1);
    EXPECT_EQ(channel.HP_Freq_B3, 1500);
    EXPECT_EQ(channel.Band(1).EQ_Q, 55);
    EXPECT_EQ(channel.Tone.Bass_Freq, 110);
}

}  // namespace
}  // namespace orvan
