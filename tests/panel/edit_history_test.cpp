/*
 * Drives the edit history by itself, then through a panel whose edits end up as register writes to
 * amplifiers on a bus. The panel tests share one pattern: StartWith builds the amplifiers,
 * registers and working settings are copied, an edit runs, and undo or redo is judged by the
 * registers, the model and the frames returned by TakeWrites. ClearTrace or TakeWrites has to come
 * before the action under test, or its frames mix with those of the setup. Later tests cover steps
 * made outside the sliders and clicks: an applied file, A/B switches, a channel paste and an edit
 * passed in as a callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/apply_settings.h"
#include "files/zov_file.h"
#include "link/groups.h"
#include "model/crossover_mode.h"
#include "panel/edit_history.h"
#include "panel/label_ids.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/recording_ui.h"

namespace orvan::testing {
namespace {

// Slider and edit box ids of the fields the cases use.
constexpr int kCh1GainSlider = 1116;
constexpr int kCh3GainSlider = 1118;
constexpr int kCh1DelayEdit = 1058;
constexpr int kLowPassSlider = 1122;
constexpr int kBand3GainSlider = 1142;  // CH1..CH4 page
constexpr int kCh5Band1GainSlider = 1132;

// After the three pushes, two undos leave "first" to undo, with "second" and then "third" to redo.
// One redo moves "second" back, so pushing "fourth" drops only "third" and leaves first, second
// and fourth: a count of 3.
TEST(EditHistoryTest, UndoAndRedoWalkTheStepsAndANewStepDropsTheRedoSide) {
    EditHistory history;
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    EXPECT_FALSE(history.TakeUndo().has_value());
    for (const char* name : {"first", "second", "third"}) {
        history.Push(EditStep{name, {}, {}});
    }
    // UndoName only looks at the newest step, whereas TakeUndo also moves it to the redo side,
    // which is why both give "third" here.
    EXPECT_EQ(history.UndoName(), "third");
    EXPECT_EQ(history.TakeUndo()->Name, "third");
    EXPECT_EQ(history.TakeUndo()->Name, "second");
    EXPECT_EQ(history.RedoName(), "second");
    EXPECT_EQ(history.TakeRedo()->Name, "second");
    EXPECT_EQ(history.UndoName(), "second");
    EXPECT_EQ(history.RedoName(), "third");
    history.Push(EditStep{"fourth", {}, {}});
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.RedoName(), "");
    EXPECT_EQ(history.UndoCount(), 3u);
}

TEST(EditHistoryTest, KeepsTheNewestStepsUpToItsLimit) {
    EditHistory history;
    // The bound is inclusive, so kLimit + 1 steps named "0" up to kLimit are pushed, one more than
    // the history keeps.
    for (std::size_t i = 0; i <= EditHistory::kLimit; ++i) {
        history.Push(EditStep{std::to_string(i), {}, {}});
    }
    ASSERT_EQ(history.UndoCount(), EditHistory::kLimit);
    std::string oldest;
    // Runs until TakeUndo returns an empty optional, so `oldest` ends up with the last step handed
    // out. Every step taken moves to the redo side, hence the full RedoCount after the loop.
    while (auto step = history.TakeUndo()) {
        oldest = step->Name;
    }
    EXPECT_EQ(oldest, "1");  // step 0 went when the limit was passed
    EXPECT_EQ(history.RedoCount(), EditHistory::kLimit);
}

class UndoTest : public PanelFixture {
  protected:
    // Returns a reference, so a test that compares before and after copies the result into a
    // RegisterFiles of its own. The address must be one given to StartWith, as the amplifier
    // pointer is used without a check.
    const RegisterFiles& Registers(int address = 1) const {
        return bus.AmplifierAt(address)->Registers();
    }
    // A whole slider drag: moves, then the release.
    void Drag(int sliderId, std::initializer_list<int> positions) {
        for (int position : positions) {
            panel.SliderMoved(sliderId, SliderNotification::ThumbTrack, position);
            Ticks(1);
        }
        // Waits out the dispatcher's debounce before the release, so that a test can call
        // TakeWrites straight after Drag, as the A/B test does.
        Ticks(Dispatcher::kDebounceMs);
        panel.SliderMoved(sliderId, SliderNotification::EndScroll, 0);
    }
    // ApplyTypedValue takes no id and acts on the focused box, so the focus has to succeed first.
    // A failed ASSERT leaves this helper only; the calling test goes on.
    void TypeIntoBox(int editId, const char* text) {
        ASSERT_TRUE(panel.FocusEditBox(editId));
        panel.ApplyTypedValue(text);
    }
};

// What makes one step: a drag up to its release, each key step of a slider, a mouse drag
// on a value up to the button's release, an Enter that changes the value, a click.
TEST_F(UndoTest, EachUserActionIsOneNamedStep) {
    struct Case {
        const char* what;
        std::function<void()> act;
        std::size_t steps;
        const char* name;
    };
    const Case cases[] = {
        {"a slider drag",
         [this] {
             Drag(kCh3GainSlider, {20, 18, 15});
         },
         1, "CH3 gain"},
        {"two key steps",
         [this] {
             // No EndScroll follows, so a key step has to become a step of its own without a
             // release.
             panel.SliderMoved(kCh3GainSlider, SliderNotification::LineDown, 20);
             panel.SliderMoved(kCh3GainSlider, SliderNotification::LineDown, 21);
         },
         2, "CH3 gain"},
        {"a mouse drag on a value",
         [this] {
             ASSERT_TRUE(panel.FocusEditBox(kCh1DelayEdit));
             panel.MouseDown(10, 10);
             // The first move already lies kDragStartDistance from the press at x = 10, and four
             // more follow one unit apart. All five moves must end up in a single step once the
             // button is released.
             for (int x = 10 + kDragStartDistance; x < 15 + kDragStartDistance; ++x) {
                 panel.MouseMove(x, 10);
             }
             panel.MouseUp();
         },
         1, "CH1 delay"},
        {"an Enter", [this] { TypeIntoBox(kCh1DelayEdit, "40"); }, 1, "CH1 delay"},
        {"an Enter that changes nothing", [this] { TypeIntoBox(kCh1DelayEdit, "0"); }, 0, ""},
        {"a crossover click", [this] { panel.LowPassClick(); }, 1, "CH1,CH2 LP"},
        {"a mute click", [this] { Click(LabelGroup::Mute, 3); }, 1, "CH3 mute"},
        {"a drag on the low-pass slider, then a family click",
         [this] {
             // The drag and the click must not merge into one step although both concern the
             // low-pass. Only the name of the newer one is compared.
             Drag(kLowPassSlider, {100, 110});
             panel.FamilyClick(kFamilyBessel);
         },
         2, "CH1,CH2 Bessel"},
        {"a channel click", [this] { panel.ChannelClick(3); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith({{1, AmpKind::FiveChannel}});
        // Counting from here makes the check independent of whatever steps StartWith may leave in
        // the history.
        const std::size_t before = panel.History().UndoCount();
        c.act();
        EXPECT_EQ(panel.History().UndoCount() - before, c.steps);
        // With no step expected, UndoName would speak of something other than the action, so it is
        // not compared.
        if (c.steps > 0) {
            EXPECT_EQ(panel.History().UndoName(), c.name);
        }
    }
}

// Undo puts the amplifier and the panel back; redo sends what the edit sent.
TEST_F(UndoTest, UndoRestoresAndRedoSendsTheOriginalFrames) {
    // `prepare` runs before the snapshots are taken, so undo must return to the state it leaves,
    // not to the one StartWith made. Switching a band off, for example, starts from a band whose
    // gain slider was first dragged to 0.
    struct Case {
        const char* what;
        std::function<void()> prepare;  // not part of the step
        std::function<void()> edit;
        bool redoSendsTheSame;  // false: the edit sent more than what changed
    };
    const Case cases[] = {
        {"a crossover click", nullptr, [this] { panel.LowPassClick(); }, true},
        {"a family click", nullptr, [this] { panel.FamilyClick(kFamilyButterworth); }, true},
        {"a slope click", nullptr, [this] { panel.SlopeClick(4); }, true},
        {"a gain drag", nullptr,
         [this] {
             Drag(kCh1GainSlider, {20, 10, 5});
         },
         true},
        {"a typed delay", nullptr, [this] { TypeIntoBox(kCh1DelayEdit, "77"); }, true},
        {"a mute click", nullptr, [this] { panel.MuteClick(1); }, true},
        {"a band switched off", [this] { Drag(kBand3GainSlider, {0}); },
         [this] { panel.BandClick(3); }, true},
        {"EQ BYPASS", [this] { Drag(kBand3GainSlider, {0}); }, [this] { panel.EqBypassClick(); },
         false},
        {"subsonic on channel 5", [this] { panel.ChannelClick(5); },
         [this] { panel.SubsonicClick(); }, true},
        {"a channel-5 band gain", [this] { panel.ChannelClick(5); },
         [this] {
             Drag(kCh5Band1GainSlider, {30, 36});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith({{1, AmpKind::FiveChannel}});
        if (c.prepare) {
            c.prepare();
        }
        const RegisterFiles heldBefore = Registers();
        const WorkingSettings workingBefore = model.Working;
        const PanelState stateBefore = panel.State();
        // Drops the frames sent by StartWith and `prepare`, so that `edited` holds those of the
        // edit alone.
        ClearTrace();
        c.edit();
        // Lets debounced sends go out before the writes are taken; a frame arriving later would be
        // counted as the undo's.
        Ticks(Dispatcher::kDebounceMs);
        const std::vector<Bytes> edited = TakeWrites();
        const RegisterFiles heldAfter = Registers();
        const WorkingSettings workingAfter = model.Working;
        // An edit that changed no register would let the undo comparisons below pass without
        // proving anything.
        ASSERT_NE(heldAfter, heldBefore);

        // No ticks pass between Undo and TakeWrites: the frames of an undo must be out when it
        // returns, not wait for the debounce. The same holds for Redo.
        panel.Undo();
        const std::vector<Bytes> undone = TakeWrites();
        EXPECT_EQ(Registers(), heldBefore);
        EXPECT_EQ(model.Working, workingBefore);
        EXPECT_EQ(panel.State().EqBandOnCh1to4, stateBefore.EqBandOnCh1to4);
        EXPECT_EQ(panel.State().EqBypassShown, stateBefore.EqBypassShown);
        EXPECT_FALSE(undone.empty());
        // Undo sends the groups that differ, so it may need fewer frames than the edit but never
        // more.
        EXPECT_LE(undone.size(), edited.size());

        panel.Redo();
        const std::vector<Bytes> redone = TakeWrites();
        EXPECT_EQ(Registers(), heldAfter);
        EXPECT_EQ(model.Working, workingAfter);
        if (c.redoSendsTheSame) {
            EXPECT_EQ(redone, edited);
        } else {
            // The bypass click also sends groups whose values stay the same; redo leaves those out
            // and so has fewer frames.
            EXPECT_LT(redone.size(), edited.size());
        }
    }
}

// A crossover click is undone with that group alone, once per channel it changed.
TEST_F(UndoTest, UndoOfACrossoverClickSendsThatGroupOnce) {
    StartWith({{1, AmpKind::FiveChannel}});
    // Serves as the expected value for CH2 too, which relies on both channels of the pair starting
    // with the same low-pass mode.
    const std::uint8_t lpBefore = model.Working.Channel(1).LP_Mode_B1;
    const CrossoverPanelState pageBefore = model.Working.Crossover;
    panel.LowPassClick();
    const std::vector<Bytes> edited = TakeWrites();
    ASSERT_NE(model.Working.Channel(1).LP_Mode_B1, lpBefore);

    panel.Undo();
    const std::vector<Bytes> undone = TakeWrites();
    EXPECT_EQ(model.Working.Channel(1).LP_Mode_B1, lpBefore);
    EXPECT_EQ(model.Working.Channel(2).LP_Mode_B1, lpBefore);
    EXPECT_EQ(model.Working.Crossover, pageBefore);
    // The same registers as the click wrote (CH1's, then CH2's), each once.
    ASSERT_EQ(undone.size(), edited.size());
    // Just the first five bytes of a frame are compared, as the values after them are the old ones
    // in `undone` and the new ones in `edited`. The size check above keeps the index within both
    // vectors.
    for (std::size_t i = 0; i < undone.size(); ++i) {
        EXPECT_TRUE(std::equal(undone[i].begin(), undone[i].begin() + 5, edited[i].begin()))
            << "frame " << i;
    }
    EXPECT_EQ(panel.History().RedoName(), "CH1,CH2 LP");
    // The click was the only step, so StartWith must leave nothing that can be undone.
    EXPECT_FALSE(panel.History().CanUndo());
}

// A step made on another amplifier is undone there: the panel switches back to it.
TEST_F(UndoTest, UndoAcrossAnAmplifierSwitchSwitchesBack) {
    StartWith({{1, AmpKind::FiveChannel}, {2, AmpKind::FourChannel}});
    const RegisterFiles firstBefore = Registers(1);
    Drag(kCh3GainSlider, {10});
    const RegisterFiles secondBefore = Registers(2);
    // Selecting an amplifier is not a step: the single Undo below reverts the drag made before it.
    panel.SelectAmplifier(2);
    ASSERT_EQ(model.CurrentAddress, 2);
    ClearTrace();

    panel.Undo();
    EXPECT_EQ(model.CurrentAddress, 1);
    EXPECT_EQ(Registers(1), firstBefore);
    EXPECT_EQ(Registers(2), secondBefore);
    const std::vector<Bytes> undone = TakeWrites();
    ASSERT_FALSE(undone.empty());
    // Byte 3 of a frame holds the amplifier's address.
    for (const Bytes& frame : undone) {
        EXPECT_EQ(frame[3], 1) << "sent to another amplifier than the step's";
    }
    // The undo has left amplifier 1 shown, and redo stays there rather than returning to amplifier
    // 2.
    panel.Redo();
    EXPECT_EQ(model.CurrentAddress, 1);
    EXPECT_NE(Registers(1), firstBefore);
}

// Gives each test a directory for real settings files, created before it and deleted with its
// contents afterwards.
class UndoApplyTest : public UndoTest {
  protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's directory.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("orvan_undo_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    RecordingUi ui;
};

// Undoing an applied file sends only what the file changed, group by group, as sending
// those groups directly does.
TEST_F(UndoApplyTest, UndoOfAnApplySendsOnlyTheChangedGroups) {
    StartWith({{1, AmpKind::FiveChannel}, {2, AmpKind::FourChannel}});
    // The file: what the amplifiers hold, with three values changed on both amplifiers.
    AmpModel source = model;
    source.Record(1).Channel(3).Delay_Time = 50;
    source.Working.Channel(3).Delay_Time = 50;  // saving stores the shown amplifier's first
    // Amplifier 2 is not the one shown, so changing its record is enough; there is no working copy
    // that saving would store over it.
    source.Record(2).Channel(1).Band(2).EQ_Gain = 24;
    source.Record(2).Channel(4).LP_Freq_B1 = source.Record(2).Channel(4).LP_Freq_B2 = 125;
    const std::filesystem::path file = dir / "car.zov";
    ASSERT_TRUE(SaveSettingsFile(source, file));
    const RegisterFiles firstBefore = Registers(1);
    const RegisterFiles secondBefore = Registers(2);
    const AmpModel modelBefore = model;

    // ApplySettingsFile sends over the link itself, not through the panel's controls, so BeginStep
    // and FinishStep must enclose it for its changes to become one step.
    panel.BeginStep("apply settings file");
    ASSERT_TRUE(panel.TakeWholeSends(ApplySettingsFile(link, model, ui.Ui(), file, false, 0)));
    panel.FinishStep();
    ASSERT_EQ(panel.History().UndoName(), "apply settings file");
    ASSERT_NE(Registers(2), secondBefore);
    ClearTrace();

    panel.Undo();
    const std::vector<Bytes> undone = TakeWrites();
    EXPECT_EQ(Registers(1), firstBefore);
    EXPECT_EQ(Registers(2), secondBefore);
    EXPECT_EQ(model.CurrentAddress, 1);

    // The same groups sent by hand on a second bus holding the applied settings.
    panel.Redo();
    // The redo has put the applied values back into the amplifiers, so the direct sends start
    // where the undo started. Its own frames are dropped here.
    ClearTrace();
    // Dispatch sends from the working settings to the current amplifier. The address and working
    // settings are therefore swapped for those of the target as they were before the apply, and
    // put back after the sends.
    const auto sendTo = [&](int address, std::vector<GroupChange> changes) {
        const WorkingSettings shown = model.Working;
        const std::uint8_t current = model.CurrentAddress;
        model.CurrentAddress = static_cast<std::uint8_t>(address);
        model.Record(address) = modelBefore.Record(address);
        model.LoadWorking(address, true);
        for (const GroupChange& change : changes) {
            dispatcher.Dispatch(change.Group, change.Target);
        }
        model.CurrentAddress = current;
        model.Working = shown;
    };
    sendTo(2,
           {{Group::LowPassFrequency, {.Channel = 4}}, {Group::EqGain, {.Channel = 1, .Band = 2}}});
    sendTo(1, {{Group::Delay, {.Channel = 3}}});
    std::vector<Bytes> direct = TakeWrites();
    // Sorting takes the order of the groups out of the comparison, while a frame sent twice or
    // left out still shows.
    std::vector<Bytes> sorted = undone;
    std::sort(direct.begin(), direct.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, direct);
    EXPECT_EQ(Registers(1), firstBefore);
    EXPECT_EQ(Registers(2), secondBefore);
}

// Switching between A and B sends only the groups in which they differ: one EQ band.
TEST_F(UndoTest, AbSwitchSendsOnlyTheDifferingBand) {
    StartWith({{1, AmpKind::FiveChannel}});
    EXPECT_FALSE(panel.CanSwitchAb());
    panel.StoreAb(AbSide::A);
    const RegisterFiles heldA = Registers();
    Drag(kBand3GainSlider, {4});
    // Must be taken before the switch, both to empty the trace and to keep the frames that the
    // switches are compared with.
    const std::vector<Bytes> edited = TakeWrites();
    const RegisterFiles heldB = Registers();
    panel.StoreAb(AbSide::B);
    ASSERT_TRUE(panel.CanSwitchAb());
    // Storing a side also makes it the live one.
    EXPECT_EQ(panel.AbLive(), AbSide::B);

    panel.SwitchAb();
    const std::vector<Bytes> toA = TakeWrites();
    EXPECT_EQ(panel.AbLive(), AbSide::A);
    EXPECT_EQ(Registers(), heldA);
    // Band 3 of CH1 and CH2, the registers the edit wrote, and nothing else.
    ASSERT_EQ(toA.size(), edited.size());
    for (std::size_t i = 0; i < toA.size(); ++i) {
        EXPECT_TRUE(std::equal(toA[i].begin(), toA[i].begin() + 5, edited[i].begin()));
    }
    EXPECT_EQ(panel.History().UndoName(), "A/B switch");

    panel.SwitchAb();
    // Going back to B writes the dragged values again, so here whole frames must match, not just
    // their beginnings.
    EXPECT_EQ(TakeWrites(), edited);
    EXPECT_EQ(Registers(), heldB);
    EXPECT_EQ(panel.AbLive(), AbSide::B);

    panel.Undo();  // back to A, as before the second switch
    EXPECT_EQ(Registers(), heldA);
    // The step remembers which side was live as well as the settings.
    EXPECT_EQ(panel.AbLive(), AbSide::A);
}

// Edits made while A is live belong to A: switching to B and back returns them.
TEST_F(UndoTest, AbSwitchKeepsTheLiveSidesEdits) {
    StartWith({{1, AmpKind::FiveChannel}});
    panel.StoreAb(AbSide::A);
    panel.StoreAb(AbSide::B);
    panel.SwitchAb();  // A live, nothing differs yet
    EXPECT_TRUE(TakeWrites().empty());
    Drag(kCh1GainSlider, {12});
    const RegisterFiles edited = Registers();
    // The switch has to save the live settings into A before loading B. If A stayed as StoreAb
    // left it, the drag would be lost and the last comparison would fail.
    panel.SwitchAb();
    EXPECT_NE(Registers(), edited);
    panel.SwitchAb();
    EXPECT_EQ(Registers(), edited);
}

// A paste onto channel 5 takes what channel 5 has, within its ranges; onto CH3 the whole
// channel. Either is one step, sending what changed. Channel 5 keeps its low-pass family
// and slope: they are those of its subsonic filter, which stays.
TEST_F(UndoTest, PasteTakesWhatTheChannelHasWithinItsRanges) {
    StartWith({{1, AmpKind::FiveChannel}});
    // A reference into the model, filled without any dispatch: copying reads the working settings,
    // not the amplifier. The values must be in place before CopyChannel.
    ChannelSettings& one = model.Working.Channel(1);
    one.LP_Freq_B1 = 2000;
    one.LP_Mode_B1 = one.LP_Mode_B2 =
        MakeMode(CrossoverFamily::Butterworth, CrossoverSlope::Db18, false, false);
    one.Band(1).EQ_Freq = 1000;
    one.Band(1).EQ_Gain = 20;
    one.Band(2).EQ_Freq = 80;
    one.Gain = 12;
    one.Delay_Time = 90;
    one.Tone.Bass_Gain = 20;
    const std::uint8_t subsonic = model.Working.Channel(5).HP_Mode_B3;
    const std::uint8_t lowPass = model.Working.Channel(5).LP_Mode_B1;
    // Channel 5 must start with another family than the copied Butterworth, or keeping its own
    // mode could not be told from taking the new one.
    ASSERT_NE(ModeFamily(lowPass), CrossoverFamily::Butterworth);
    const std::uint16_t phase = model.Working.ChannelFive.Phase;
    ASSERT_TRUE(panel.CopyChannel());
    EXPECT_EQ(panel.CopiedChannel(), 1);

    panel.ChannelClick(5);
    ClearTrace();
    panel.PasteChannel();
    EXPECT_EQ(panel.History().UndoName(), "paste CH1 to CH5");
    const ChannelSettings& five = model.Working.Channel(5);
    EXPECT_EQ(five.Gain, 12);
    // Channel 5 stops at 500 here, so 2000 becomes 500, as does band 1's 1000 below. Band 2's 80
    // lies within the range and passes unchanged.
    EXPECT_EQ(five.LP_Freq_B1, 500);
    EXPECT_EQ(five.LP_Mode_B1, lowPass);
    EXPECT_FALSE(ModeIsOff(five.LP_Mode_B1));
    EXPECT_EQ(five.HP_Mode_B3, subsonic);
    EXPECT_EQ(five.Band(1).EQ_Freq, 500);
    EXPECT_EQ(five.Band(1).EQ_Gain, 20);
    EXPECT_EQ(five.Band(2).EQ_Freq, 80);
    EXPECT_EQ(model.Working.ChannelFive.Phase, phase);
    const RegisterFiles pasted = Registers();
    EXPECT_FALSE(TakeWrites().empty());

    panel.Undo();
    EXPECT_NE(Registers(), pasted);
    panel.Redo();
    EXPECT_EQ(Registers(), pasted);

    // The copy outlives the first paste and its undo and redo, so CH1 is not copied again. It is
    // the full copy: CH3 and CH4 get 2000 and 1000, not the values limited for channel 5.
    panel.ChannelClick(3);  // CH3 and CH4
    panel.PasteChannel();
    EXPECT_EQ(panel.History().UndoName(), "paste CH1 to CH3,CH4");
    for (int channel : {3, 4}) {
        const ChannelSettings& to = model.Working.Channel(channel);
        EXPECT_EQ(to.LP_Freq_B1, 2000);
        EXPECT_EQ(to.LP_Mode_B1, one.LP_Mode_B1);
        EXPECT_EQ(to.Band(1).EQ_Freq, 1000);
        EXPECT_EQ(to.Delay_Time, 90);
        EXPECT_EQ(to.Tone.Bass_Gain, 20);
        EXPECT_EQ(to.Gain, 12);
    }
}

}  // namespace
}  // namespace orvan::testing

namespace orvan::testing {
namespace {

// An edit made away from the panel's controls sends the groups it changed, as sending them
// directly does, and is one step.
TEST_F(UndoTest, AnEditFromElsewhereSendsWhatItChangedAsOneStep) {
    StartWith({{1, AmpKind::FiveChannel}});
    const RegisterFiles heldBefore = Registers();
    // The callback only changes the working settings; finding the groups that differ and sending
    // them is left to ApplyEdit. CH1's band and CH2's delay are set on one channel each and must
    // not spread to the other channel of the pair.
    panel.ApplyEdit("fit EQ", [](WorkingSettings& working) {
        working.Channel(1).Band(5).EQ_Freq = 315;
        working.Channel(2).Delay_Time = 40;
    });
    const std::vector<Bytes> sent = TakeWrites();
    EXPECT_EQ(panel.History().UndoName(), "fit EQ");
    EXPECT_EQ(model.Working.Channel(1).Band(5).EQ_Freq, 315);
    const RegisterFiles heldAfter = Registers();

    panel.Undo();
    // Besides testing the undo, this returns the amplifier to its starting state, so the direct
    // sends below begin where ApplyEdit did.
    EXPECT_EQ(Registers(), heldBefore);
    ClearTrace();
    model.Working.Channel(1).Band(5).EQ_Freq = 315;
    model.Working.Channel(2).Delay_Time = 40;
    // The delay goes first here although the callback set it last; both lists are sorted below, so
    // the order does not matter.
    dispatcher.Dispatch(Group::Delay, {.Channel = 2});
    dispatcher.Dispatch(Group::EqFrequency, {.Channel = 1, .Band = 5});
    std::vector<Bytes> direct = TakeWrites();
    std::vector<Bytes> sorted = sent;
    std::sort(direct.begin(), direct.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, direct);
    EXPECT_EQ(Registers(), heldAfter);
}

}  // namespace
}  // namespace orvan::testing
