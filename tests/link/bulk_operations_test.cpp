/*
 * Runs the operations that touch a whole amplifier or several of them (storing, factory default,
 * sending everything, linking channels) against a simulated bus and a recorded user interface. The
 * fixture first fills the bus and the model and clears the trace, so what a test finds there comes
 * from the operation itself. Results are judged by the frames written, the texts and bar positions
 * reported, and the records left in the model. Two recording windows tie progress to traffic by
 * noting how much had been written at the moment they were called.
 */
#include "link/bulk_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/crossover.h"
#include "model/device_words.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/recording_ui.h"

namespace orvan::testing {
namespace {

class BulkOperationsTest : public BusFixture {
  protected:
    // Puts amplifiers on the bus and into the table as discovery would.
    void Amplifiers(std::initializer_list<std::pair<int, AmpKind>> amps) {
        for (auto [address, kind] : amps) {
            bus.AddAmplifier(address, kind);
        }
        // All ten records are reset before UseAmplifier runs, so a reset cannot undo what it sets
        // up for an address.
        for (int a = 1; a <= 10; ++a) {
            model.ResetRecord(a);
        }
        for (auto [address, kind] : amps) {
            UseAmplifier(address);
            // Address 1 is bit 0, so addresses 1, 3 and 10 give 0x001 | 0x004 | 0x200 = 0x205.
            model.AddressMask |= 1u << (address - 1);
        }
        // The first amplifier listed becomes the current one, so the list must not be empty. The
        // address has to be set before the two calls that follow, which both work from it.
        model.CurrentAddress = static_cast<std::uint8_t>(amps.begin()->first);
        model.ChannelsForKind(model.CurrentAddress);
        model.LoadWorking(model.CurrentAddress, true);
        ClearTrace();
    }

    // (register, sub-code) of every distinct register write.
    std::set<std::pair<int, int>> WrittenRegisters() const {
        std::set<std::pair<int, int>> regs;
        for (const Bytes& f : RegisterWrites()) {
            // Byte 4 of a frame is the register and byte 2 the sub-code. Being a set, the result
            // hides repeated writes; tests that care about the number of frames count
            // RegisterWrites() instead.
            regs.insert({f[4], f[2]});
        }
        return regs;
    }

    RecordingUi ui;
};

// A bar window that notes, at every step, how many frames the bus had been sent, so a
// test can tell at which pass of the memory-save loop an amplifier was stored.
class PassRecorder : public CountingProgressWindow {
  public:
    explicit PassRecorder(const std::ostringstream& trace) : trace_(trace) {}
    // Texts for other lines are dropped, and nothing is passed on to the base class.
    void SetText(int line, std::string_view text) override {
        if (line == kStepLine) {
            stepTexts.emplace_back(text);
        }
    }
    int Step() override {
        // The count is taken before the base class steps, so it covers the frames sent up to the
        // end of the pass.
        framesAtStep.push_back(CountWrites());
        return CountingProgressWindow::Step();
    }
    std::vector<int> framesAtStep;
    std::vector<std::string> stepTexts;

  private:
    int CountWrites() const {
        int n = 0;
        // The whole trace is parsed again at each call, and a trace that does not parse counts as
        // no writes.
        for (const TraceLine& l : ParseTrace(trace_.str()).value_or(std::vector<TraceLine>{})) {
            n += l.dir == 'W';
        }
        return n;
    }
    // Held by reference so that each step sees the trace as it has grown; the stream must outlive
    // the recorder.
    const std::ostringstream& trace_;
};

TEST_F(BulkOperationsTest, MemorySaveLoopGivesEveryAddressItsPass) {
    Amplifiers({{1, AmpKind::FourChannel}, {3, AmpKind::Subwoofer}, {10, AmpKind::FiveChannel}});
    PassRecorder bar(trace);
    MemorySaveLoop(link, model, bar);

    // Step 0 is the opening step; step p ends pass p. The loop makes 100 passes.
    ASSERT_EQ(bar.framesAtStep.size(), 101u);
    std::vector<int> storePasses;
    // A pass that stored something shows as a rise over the step before it. Index 0 is the opening
    // step and serves only as the starting count.
    for (std::size_t p = 1; p < bar.framesAtStep.size(); ++p) {
        if (bar.framesAtStep[p] != bar.framesAtStep[p - 1]) {
            storePasses.push_back(static_cast<int>(p));
        }
    }
    // Three passes for four writes: the five-channel amplifier at address 10 needs two store
    // frames, and both go out in pass 99.
    EXPECT_EQ(storePasses, (std::vector<int>{2, 24, 99}));

    const auto writes = RegisterWrites();
    const std::vector<Bytes> expected = {WriteFrame(0x12, 1, 218, 0), WriteFrame(0x22, 3, 131, 0),
                                         WriteFrame(0x22, 10, 131, 0),
                                         WriteFrame(0x32, 10, 218, 0)};
    EXPECT_EQ(writes, expected);

    // The text names the address stored last, from the pass after it.
    ASSERT_EQ(bar.stepTexts.size(), 100u);
    // Index i belongs to pass i + 1. AMP-1 is named from the first pass although its store comes
    // in pass 2, and pass 24 still says AMP-1 because the text is set before that pass stores
    // AMP-3.
    EXPECT_EQ(bar.stepTexts[0], "Saving to AMP-1");
    EXPECT_EQ(bar.stepTexts[23], "Saving to AMP-1");  // pass 24
    EXPECT_EQ(bar.stepTexts[24], "Saving to AMP-3");  // pass 25
    EXPECT_EQ(bar.stepTexts[98], "Saving to AMP-3");  // pass 99
    EXPECT_EQ(bar.stepTexts[99], "Saving to AMP-10");
    // 100 passes of 20 ms plus the stores (10 ms per register write).
    EXPECT_DOUBLE_EQ(clock.Now(), 100 * 20 + 4 * 10);
}

TEST_F(BulkOperationsTest, MemorySaveLoopWithoutAmplifiersSendsNothing) {
    // The fixture's Amplifiers() is not used here, so the link is opened by hand and the model has
    // no address in its mask. The loop still runs and reports its texts, with 0 as the address.
    link.OpenLink();
    PassRecorder bar(trace);
    MemorySaveLoop(link, model, bar);
    EXPECT_TRUE(WrittenFrames().empty());
    EXPECT_EQ(bar.stepTexts.front(), "Saving to AMP-0");
    EXPECT_EQ(bar.stepTexts.back(), "Saving to AMP-0");
}

TEST_F(BulkOperationsTest, QuestionsDecide) {
    Amplifiers({{1, AmpKind::FourChannel}});
    // The answers are used up in order: two for the exit question, one for saving, one for factory
    // default, and the final Yes for the last exit question.
    ui.answers = {Answer::Cancel, Answer::No, Answer::No, Answer::No, Answer::Yes};
    EXPECT_EQ(AskSaveOnExit(link, model, ui.Ui()), Answer::Cancel);
    EXPECT_EQ(AskSaveOnExit(link, model, ui.Ui()), Answer::No);
    SaveToAmplifiers(link, model, ui.Ui());
    // A marker value: had the declined factory default gone ahead, it would have been overwritten.
    model.Working.Channel(1).Gain = 3;
    FactoryDefault(link, model, ui.Ui());
    EXPECT_EQ(model.Working.Channel(1).Gain, 3);
    EXPECT_TRUE(WrittenFrames().empty());
    // Declining must also keep the progress window from appearing, not just the frames from going
    // out.
    EXPECT_TRUE(ui.EventsStartingWith("bar:").empty());
    const std::vector<std::string> asked = {std::string("ask:Orvan:") + kExitQuestion,
                                            std::string("ask:Orvan:") + kExitQuestion,
                                            std::string("ask:Orvan:") + kSaveToAmpQuestion,
                                            std::string("ask:Orvan:") + kFactoryDefaultQuestion};
    EXPECT_EQ(ui.EventsStartingWith("ask:"), asked);

    EXPECT_EQ(AskSaveOnExit(link, model, ui.Ui()), Answer::Yes);
    // Yes on exit sends the same single store frame that MemorySaveLoop sends to a four-channel
    // amplifier.
    EXPECT_EQ(RegisterWrites(), std::vector<Bytes>{WriteFrame(0x12, 1, 218, 0)});
}

TEST_F(BulkOperationsTest, FactoryDefaultOnTwoChannelAmpResetsAllButSendsPairOneTwo) {
    Amplifiers({{2, AmpKind::TwoChannel}});
    // Channels 3 and 5 do not exist on a two-channel amplifier, yet their records must be reset
    // too. The working record is changed as well, to show that both copies return to the defaults.
    model.Record(2).Channel(3).Gain = 4;
    model.Record(2).Channel(5).Gain = 4;
    model.Working.Channel(1).Gain = 9;
    FactoryDefault(link, model, ui.Ui());

    // The expected values come from ApplyRecordDefaults rather than literals, so the test follows
    // a change of the defaults.
    AmpRecord fresh;
    ApplyRecordDefaults(fresh);
    EXPECT_EQ(model.Record(2).Channel(3).Gain, fresh.Channel(3).Gain);
    EXPECT_EQ(model.Record(2).Channel(5).Gain, fresh.Channel(5).Gain);
    EXPECT_EQ(model.Working.Channel(1).Gain, fresh.Channel(1).Gain);

    const std::vector<std::string> texts = {"bar:1:Channel-(1 and 2) Gain Level.",
                                            "bar:1:Channel-(1 and 2) Xover.",
                                            "bar:1:Channel-(1 and 2) DelayTime.",
                                            "bar:1:Channel-(1 and 2) Tone.",
                                            "bar:1:Channel-1 EQ Gain.",
                                            "bar:1:Channel-1 EQ Freq.",
                                            "bar:1:Channel-1 EQ Q.",
                                            "bar:1:Channel-2 EQ Gain.",
                                            "bar:1:Channel-2 EQ Freq.",
                                            "bar:1:Channel-2 EQ Q."};
    EXPECT_EQ(ui.EventsStartingWith("bar:1:"), texts);
    // The ten steps take the bar only to 32, so reaching 100 depends on the filling at the end.
    EXPECT_EQ(ui.bar.Position(), 100);
    EXPECT_EQ(ui.EventsStartingWith("bar:2:").back(), "bar:2:100%");

    // Every frame goes to the main processor, to channel 1 and 2 registers only.
    for (auto [reg, sub] : WrittenRegisters()) {
        EXPECT_EQ(sub, 0x12);
        // In order, the ranges are tone, crossover and EQ of channels 1 and 2, then their two
        // delays and two levels. A register of channel 3 or 4, such as level 216, falls outside
        // and fails.
        const bool ch12 = (reg >= 18 && reg <= 25) || (reg >= 34 && reg <= 57) ||
                          (reg >= 82 && reg <= 129) || reg == 178 || reg == 179 || reg == 209 ||
                          reg == 210;
        EXPECT_TRUE(ch12) << reg;
    }
    // 2 levels, 2 x 2 x (8 type + 2 frequency), 2 delays, 8 tone, 2 x 24 EQ.
    EXPECT_EQ(RegisterWrites().size(), 2u + 40u + 2u + 8u + 48u);
}

TEST_F(BulkOperationsTest, SendAllOfFiveChannelAmpRunsEveryPhaseAndFillsTheBar) {
    Amplifiers({{1, AmpKind::FiveChannel}});
    SendAll(link, model, ui.bar);
    const auto texts = ui.EventsStartingWith("bar:1:");
    // Ten steps for each channel pair and six for channel 5, so index 10 opens the second pair and
    // index 20 opens channel 5.
    ASSERT_EQ(texts.size(), 26u);
    EXPECT_EQ(texts[10], "bar:1:Channel-(3 and 4) Gain Level.");
    EXPECT_EQ(texts[20], "bar:1:Channel-5 Gain Level.");
    EXPECT_EQ(texts[25], "bar:1:Channel-5 EQ Q.");
    // The phases make 92 steps after the first; the rest fill the bar to 100.
    EXPECT_EQ(ui.steps, 101);
    EXPECT_EQ(ui.events.back(), "bar:close");
    // Per channel 1..4: level, 2 x (8 type + 2 frequency), delay, 4 tone, 24 EQ; channel 5:
    // level with its two companions, crossover, phase with its companion, 24 EQ.
    EXPECT_EQ(RegisterWrites().size(), 4 * (1 + 20 + 1 + 4 + 24) + (3 + 20 + 2 + 24u));
}

TEST_F(BulkOperationsTest, SendAllOfSubwooferUsesChannelSubTexts) {
    Amplifiers({{4, AmpKind::Subwoofer}});
    SendAll(link, model, ui.bar);
    const std::vector<std::string> texts = {
        "bar:1:Channel Sub Gain Level.", "bar:1:Channel Sub Xover.",   "bar:1:Channel Sub Phase.",
        "bar:1:Channel Sub EQ Gain.",    "bar:1:Channel Sub EQ Freq.", "bar:1:Channel Sub EQ Q."};
    EXPECT_EQ(ui.EventsStartingWith("bar:1:"), texts);
    // A subwoofer is driven through the sub-code that channel 5 uses on a five-channel amplifier,
    // so no frame may carry 0x12.
    for (auto [reg, sub] : WrittenRegisters()) {
        EXPECT_EQ(sub, 0x22) << reg;
    }
}

// A bar window that notes, whenever it is told what is being sent, where the bar stands
// and how many register writes had gone out by then.
class StepLineRecorder : public CountingProgressWindow {
  public:
    explicit StepLineRecorder(std::function<std::size_t()> writes) : writes_(std::move(writes)) {}
    void SetText(int line, std::string_view) override {
        if (line == kStepLine) {
            // Both lists grow together, so entry i of each describes the same step. The position
            // is read before the bar moves for that step, which is why the first one is 1 and not
            // 3.
            positions.push_back(position_);
            writesAt.push_back(writes_());
        }
    }
    int Position() const { return position_; }
    std::vector<int> positions;
    std::vector<std::size_t> writesAt;

  private:
    std::function<std::size_t()> writes_;
};

// Each step is named once its frames are out, and the bar moves on by that step's share:
// 2 for the first pair's levels but 1 for the second's, 4 for each EQ part of CH1..CH4
// and 8 for channel 5's. Then the bar is filled to 100.
TEST_F(BulkOperationsTest, SendAllNamesEachStepOnceSentAndMovesTheBarByItsShare) {
    // Writes per step for a pair: levels, crossover, delays and tone, then gain, frequency and Q
    // for each of its two channels, 100 in total. The list after it is channel 5 or a subwoofer:
    // levels, crossover, phase and three EQ parts, 49 in total.
    const std::vector<std::size_t> pairWrites = {2, 40, 2, 8, 8, 8, 8, 8, 8, 8};
    const std::vector<std::size_t> fiveWrites = {3, 20, 2, 8, 8, 8};
    struct Case {
        AmpKind kind;
        std::vector<int> positions;
        std::vector<std::vector<std::size_t>> blocks;
    };
    // Neighbouring positions differ by the share of the step between them. For five channels the
    // last position is 85; the final EQ part adds 8 to make 93, and the filling does the rest. A
    // subwoofer goes 1, 3, 7, 8, 16, 24 and ends its steps at 32.
    const Case cases[] = {
        {AmpKind::FiveChannel,
         {1,  3,  5,  6,  8,  12, 16, 20, 24, 28, 32, 33, 35,
          36, 38, 42, 46, 50, 54, 58, 62, 64, 68, 69, 77, 85},
         {pairWrites, pairWrites, fiveWrites}},
        {AmpKind::TwoChannel, {1, 3, 5, 6, 8, 12, 16, 20, 24, 28}, {pairWrites}},
        {AmpKind::Subwoofer, {1, 3, 7, 8, 16, 24}, {fiveWrites}},
    };
    for (const Case& c : cases) {
        // The cases put different kinds at the same address 2, so bus and model must both start
        // empty each time.
        bus.Clear();
        model = AmpModel{};
        Amplifiers({{2, c.kind}});
        StepLineRecorder bar([this] { return RegisterWrites().size(); });
        SendAll(link, model, bar);
        std::vector<std::size_t> writesAfterStep;
        std::size_t total = 0;
        for (const auto& block : c.blocks) {
            for (std::size_t writes : block) {
                // The running total is what the recorder should have seen: for a pair 2, 42, 44,
                // 52, 60 and on to 100.
                writesAfterStep.push_back(total += writes);
            }
        }
        EXPECT_EQ(bar.positions, c.positions) << static_cast<int>(c.kind);
        EXPECT_EQ(bar.writesAt, writesAfterStep) << static_cast<int>(c.kind);
        EXPECT_EQ(RegisterWrites().size(), total);
        EXPECT_EQ(bar.Position(), 100);
    }
}

TEST_F(BulkOperationsTest, SendAllDoesNothingWhileLinkIsClosed) {
    Amplifiers({{1, AmpKind::FiveChannel}});
    // Closed after the fixture has set everything up, so the flag is the one thing that keeps
    // SendAll from running. Not even the progress window may report anything.
    model.DeviceOpen = false;
    SendAll(link, model, ui.bar);
    EXPECT_TRUE(ui.events.empty());
    EXPECT_TRUE(WrittenFrames().empty());
}

// Every channel must reach the amplifier with its own crossover, and channel 5 keeps
// its always-on low-pass and its own subsonic state.
TEST_F(BulkOperationsTest, SendAllSendsEachChannelItsOwnCrossover) {
    Amplifiers({{1, AmpKind::FiveChannel}});
    // The ten modes all differ, so a channel sent with another's crossover, or with low-pass and
    // high-pass swapped, is caught.
    const std::uint8_t lp[5] = {0x13, 0x91, 0x22, 0x03, 0x01};
    const std::uint8_t hp[5] = {0x97, 0x15, 0xA6, 0x07, 0x85};
    for (int c = 1; c <= 5; ++c) {
        auto& ch = model.Record(1).Channel(c);
        ch.LP_Mode_B1 = ch.LP_Mode_B2 = lp[c - 1];
        ch.HP_Mode_B3 = ch.HP_Mode_B4 = hp[c - 1];
    }
    // The modes were written to the stored record; loading brings them into the working record,
    // which is checked again after the send.
    model.LoadWorking(1, true);
    SendAll(link, model, ui.bar);
    for (int c = 1; c <= 5; ++c) {
        // Channels 1 to 4 take 12 registers each from 34 on, so channel 3 starts at 58 with its
        // high-pass at 64. Channel 5 starts at 26 on its own processor.
        const int l = c == 5 ? 26 : 34 + 12 * (c - 1);
        const int h = l + 6;
        const SimProcessor p = c == 5 ? SimProcessor::Channel5 : SimProcessor::Main;
        auto word = [&](int r) { return *bus.Register(1, p, r); };
        EXPECT_EQ(DecodeMode(word(l), word(l + 3), word(l + 2), word(l + 5), c), lp[c - 1]) << c;
        EXPECT_EQ(DecodeMode(word(h), word(h + 3), word(h + 2), word(h + 5), c), hp[c - 1]) << c;
        // Sending must leave the working record as it was, even though it goes through the
        // channels one after another.
        EXPECT_EQ(model.Working.Channel(c).LP_Mode_B1, lp[c - 1]) << c;
        EXPECT_EQ(model.Working.Channel(c).HP_Mode_B3, hp[c - 1]) << c;
    }
    // The page shows channel 1 again afterwards.
    CrossoverPanelState shown;
    // The expected panel is built from channel 1's modes, 0x13 and 0x97. A panel left on channel 5
    // would show 0x01 and 0x85 and fail.
    RestorePanelState(shown, lp[0], hp[0], 1);
    EXPECT_EQ(model.Working.Crossover, shown);
}

TEST_F(BulkOperationsTest, LinkAllChannelsRefusesFiveChannelSubwooferAndClosedLink) {
    struct Case {
        AmpKind kind;
        bool open;
    };
    // The last case has a kind that can be linked, so its refusal comes from the closed link
    // alone.
    for (const Case c : {Case{AmpKind::FiveChannel, true}, Case{AmpKind::Subwoofer, true},
                         Case{AmpKind::FourChannel, false}}) {
        RecordingUi local;
        bus.Clear();
        model = AmpModel{};
        Amplifiers({{1, c.kind}});
        model.DeviceOpen = c.open;
        LinkAllChannels(link, model, local.Ui());
        // Comparing the whole event list shows that the refusal comes instead of the question, not
        // after it.
        EXPECT_EQ(local.events,
                  std::vector<std::string>{std::string("inform:Orvan:") + kLinkRefusal});
        EXPECT_TRUE(WrittenFrames().empty());
    }
}

TEST_F(BulkOperationsTest, LinkAllChannelsCopiesChannelOneAndSendsChannelsOneToFour) {
    Amplifiers({{1, AmpKind::FourChannel}});
    auto& w = model.Working;
    w.Channel(1).Gain = 21;
    w.Channel(1).Tone.Bass_Freq = 63;
    w.Channel(1).Delay_Time = 77;
    w.Channel(1).Band(4).EQ_Gain = 33;
    w.Channel(1).EQ_Status = 0x00F0;
    w.Channel(1).LP_Mode_B1 = 0x13;
    // Bypass is the one setting made on channel 3 rather than channel 1. It is set in the record
    // and in the live state, and must survive the copying.
    w.Channel(3).EqBypass = true;
    w.LiveEqBypass(3) = true;
    LinkAllChannels(link, model, ui.Ui());
    ASSERT_EQ(ui.EventsStartingWith("ask:").size(), 1u);
    // The edits were made in the working record, but the result is read from the stored one, so
    // linking has to write its copies back there.
    const AmpRecord& r = model.Record(1);
    for (int c = 2; c <= 4; ++c) {
        EXPECT_EQ(r.Channel(c).Gain, 21);
        EXPECT_EQ(r.Channel(c).Tone.Bass_Freq, 63);
        EXPECT_EQ(r.Channel(c).Delay_Time, 77);
        EXPECT_EQ(r.Channel(c).Band(4).EQ_Gain, 33);
        EXPECT_EQ(r.Channel(c).EQ_Status, 0x00F0);
        EXPECT_EQ(r.Channel(c).LP_Mode_B1, 0x13);
    }
    EXPECT_TRUE(r.Channel(3).EqBypass);  // bypass copies stay
    EXPECT_FALSE(r.Channel(2).EqBypass);
    // Two pairs of ten steps; linking sends channels 1 to 4 in full, not just the values that
    // changed.
    EXPECT_EQ(ui.EventsStartingWith("bar:1:").size(), 20u);
    EXPECT_EQ(*bus.Register(1, SimProcessor::Main, 217), LevelWord(21));  // CH4 level
}

}  // namespace
}  // namespace orvan::testing
