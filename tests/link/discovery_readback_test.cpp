/*
 * Plants amplifiers and register words on a simulated bus, runs discovery, and checks which
 * registers it asks for, in what order and with what waits, and which record fields the answers
 * land in. The helpers at the top spell out the expected register order as plain numbers, and the
 * planting helpers pair each setting with the word that should decode back to it. Amplifiers and
 * words go onto the bus before Run(); the transfer trace, the window events and the model's
 * records are examined after it. A test that reads more than once clears the trace and the events
 * in between, because the expectations cover everything recorded so far.
 */
#include "link/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/register_map.h"
#include "model/crossover.h"
#include "model/device_words.h"
#include "model/scales.h"
#include "tests/link/discovery_test_support.h"

namespace orvan::testing {
namespace {

// Register numbers a..b.
std::vector<int> Range(int first, int last) {
    std::vector<int> regs;
    // Both ends are included, so Range(14, 17) gives four registers; a last below first gives an
    // empty list.
    for (int r = first; r <= last; ++r) {
        regs.push_back(r);
    }
    return regs;
}
void Append(std::vector<int>& to, const std::vector<int>& more) {
    to.insert(to.end(), more.begin(), more.end());
}
// A crossover section is read type and damping words first, then its two frequencies.
std::vector<int> Section(int base) {
    // Offsets 0 to 2 are stage 1's type, frequency and damping, and 3 to 5 are the same for stage
    // 2. Base 34 therefore gives 34, 36, 37, 39, 35, 38. The order matters because the tests
    // compare request lists element by element.
    return {base, base + 2, base + 3, base + 5, base + 1, base + 4};
}

// Registers of channel 5 in the order they are read back.
std::vector<int> ChannelFiveReads() {
    // Four tone words, the low-pass and high-pass sections of six each, eight equalizer bands of
    // three words, then phase (99) and level (123): 4 + 12 + 24 + 2 = 42 reads. The timing test
    // below relies on that 42.
    std::vector<int> regs = Range(14, 17);
    Append(regs, Section(26));
    Append(regs, Section(32));
    Append(regs, Range(50, 73));
    Append(regs, {99, 123});
    return regs;
}
// Registers of CH1/CH2 or CH3/CH4 (main processor) in read-back order.
std::vector<int> PairReads(int first) {
    // Only 1 selects the lower pair; any other argument gives the registers of CH3/CH4.
    const bool low = first == 1;
    std::vector<int> regs = low ? Range(18, 25) : Range(26, 33);
    for (const int base :
         low ? std::vector<int>{34, 40, 46, 52} : std::vector<int>{58, 64, 70, 76}) {
        // The bases run low-pass then high-pass for the first channel of the pair, then the same
        // for the second. For CH1/CH2, 40 is CH1's high-pass and 52 is CH2's.
        Append(regs, Section(base));
    }
    // 48 registers are two channels of eight bands with three words each: frequency, Q, gain. CH1
    // band 1 has its gain at 82 + 2 = 84.
    Append(regs, low ? Range(82, 129) : Range(130, 177));
    // Both delays are read before both levels, which sit in a separate register range. With 8
    // tone, 24 crossover and 48 band words, a pair comes to 84 reads.
    Append(regs, low ? std::vector<int>{178, 179, 209, 210} : std::vector<int>{180, 181, 216, 217});
    return regs;
}

// ---- Read-back ----------------------------------------------------------------------

TEST_F(DiscoveryTest, EachKindReadsOnlyItsOwnBlocksInOrder) {
    struct Case {
        AmpKind kind;
        std::vector<ReadRequest> reads;
        std::vector<std::string> itemTexts;
        std::uint8_t channels;  // channels whose records are read back
    };
    // The nibble is fixed at 1 because each case below puts its amplifier at address 1.
    const auto requests = [](std::uint8_t sub, const std::vector<int>& regs) {
        std::vector<ReadRequest> out;
        for (const int r : regs) {
            out.push_back({sub, 1, r});
        }
        return out;
    };
    const auto concat = [](std::vector<ReadRequest> a, const std::vector<ReadRequest>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto texts = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Channel 5 is read from its own processor with sub-code 0x23, the other channels from the
    // main one with 0x13. The same register number can exist on both, so the sub-code is part of
    // the comparison.
    const auto five = requests(0x23, ChannelFiveReads());
    const auto oneTwo = requests(0x13, PairReads(1));
    const auto threeFour = requests(0x13, PairReads(3));
    const auto fiveTexts = BlockTexts("Channel-5 ");
    const auto oneTwoTexts = BlockTexts("Channel-(1 and 2) ");
    const auto threeFourTexts = BlockTexts("Channel-(3 and 4) ");
    // The five-channel kind reads channel 5 first, then CH1/CH2, then CH3/CH4, which makes 42 + 84
    // + 84 = 210 requests. The last column has bit 0 for channel 1, so 0x10 is channel 5 alone and
    // 0x0F is channels 1 to 4.
    const Case cases[] = {
        {AmpKind::Subwoofer, five, fiveTexts, 0x10},
        {AmpKind::TwoChannel, oneTwo, oneTwoTexts, 0x03},
        {AmpKind::FourChannel, concat(oneTwo, threeFour), texts(oneTwoTexts, threeFourTexts), 0x0F},
        {AmpKind::FiveChannel, concat(concat(five, oneTwo), threeFour),
         texts(texts(fiveTexts, oneTwoTexts), threeFourTexts), 0x1F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind 0x" << std::hex << static_cast<int>(c.kind));
        bus.Clear();
        bus.AddAmplifier(1, c.kind);
        // The trace and the events accumulate across runs, so without clearing them a later case
        // would also see the reads and texts of the earlier ones.
        trace.str("");
        ui.events.clear();
        for (int a = 1; a <= kAddressCount; ++a) {
            model.Record(a) = factory[a];  // the previous case read into record 1
        }
        Run();
        EXPECT_EQ(RegisterReads(), c.reads);
        std::vector<std::string> items;
        for (const std::string& t : c.itemTexts) {
            items.push_back("status:2:" + t);
        }
        EXPECT_EQ(ItemTexts(), items);
        for (int channel = 1; channel <= 5; ++channel) {
            // The shift binds tighter than the &, so this tests bit channel - 1. For channel 5,
            // 0x10 gives 1 and 0x0F gives 0.
            const bool read = (c.channels >> (channel - 1) & 1) != 0;
            const ChannelSettings& got = model.Record(1).Channel(channel);
            if (read) {
                // Read back: every band on, whatever the factory left (0x03FF on CH5).
                EXPECT_EQ(got.EQ_Status, 0x00FF) << channel;
                // A section has one mode kept in two fields, one per stage, and the read-back has
                // to set both alike.
                EXPECT_EQ(got.LP_Mode_B2, got.LP_Mode_B1) << channel;
                EXPECT_EQ(got.HP_Mode_B4, got.HP_Mode_B3) << channel;
            } else {
                // A channel the kind does not have must keep its factory values in full, which
                // catches a read-back that writes to a channel it never asked about.
                EXPECT_EQ(got, factory[1].Channel(channel)) << channel;
            }
        }
    }
}

// An answer whose kind is not one of the four still counts as found; only an identity low
// byte from 0x10 up has settings worth reading, and an unknown kind has no blocks to read.
TEST_F(DiscoveryTest, AnswerWithoutAKnownKindIsCountedButHasNothingRead) {
    struct Case {
        std::uint8_t lowByte;
        bool loadingShown;
    };
    // The two low bytes lie on either side of 0x10, so only the second case shows the loading
    // text, while neither leads to a register read.
    for (const Case& c : {Case{0x03, false}, Case{0x13, true}}) {
        SCOPED_TRACE(::testing::Message() << "low byte " << int{c.lowByte});
        bus.Clear();
        bus.AddAmplifier(3, AmpKind::TwoChannel);
        wire.ReportLowByte(3, c.lowByte);
        trace.str("");
        ui.events.clear();
        // A recognisable level set before the run, so that the check at the end can tell a level
        // left alone from one overwritten.
        model.Working.MasterLevel = 17;
        const DiscoveryResult result = Run();
        EXPECT_EQ(result.CountFound, 1);
        EXPECT_EQ(model.AmpTable[3], 0x0100 | c.lowByte);
        // Address 3 sets bit 2 of the mask: 1 << (3 - 1) = 0x04.
        EXPECT_EQ(model.AddressMask, 0x04u);
        EXPECT_EQ(model.CurrentAddress, 3);
        EXPECT_EQ(model.ChannelMask, 0x03);
        EXPECT_EQ(model.AvailableChannels, 0x1F);
        EXPECT_TRUE(RegisterReads().empty());
        EXPECT_EQ(ui.EventsStartingWith("status:1:Loading").size(), c.loadingShown ? 1u : 0u);
        EXPECT_TRUE(ItemTexts().empty());
        // Pair 1-2 is reported, so the gain control is there, but it has no level to take.
        EXPECT_TRUE(model.Working.MasterLevelPresent);
        EXPECT_EQ(model.Working.MasterLevel, 17);
    }
}

TEST_F(DiscoveryTest, SubwooferAloneReadsChannelFiveWithExactFramesAndWaits) {
    bus.AddAmplifier(1, AmpKind::Subwoofer);
    Run();
    EXPECT_EQ(model.ChannelMask, 0x10);
    EXPECT_EQ(model.AvailableChannels, 0x10);
    EXPECT_EQ(model.Record(1).Channel(5).EQ_Status, 0x00FF);
    // A subwoofer has none of channels 1 to 4, so that whole part of the record must still equal
    // the factory copy.
    EXPECT_EQ(model.Record(1).FourChannel, factory[1].FourChannel);

    const std::vector<TraceLine> lines = Transfers();
    // Address 1 answers at once, 2..10 take four queries each: 37 queries of 300 ms.
    const std::size_t firstRead = 2 * 37;
    // Checked before any indexing: the lines used below go up to firstRead + 85, so a shorter
    // trace has to end the test here instead of being read past its end.
    ASSERT_GT(lines.size(), firstRead + 2 * 42 + 1);
    EXPECT_EQ(lines[firstRead].bytes,
              (Bytes{0xAA, 0x03, 0x23, 0x01, 0x0E, 0x00, 0x00, 0x00, 0xAA}));
    // Reading starts as soon as the last query's wait is over, at 37 * 300 = 11100 ms.
    EXPECT_DOUBLE_EQ(lines[firstRead].ms, 37 * 300.0);
    // Each read leaves two trace lines, the request and its reply, hence the step of 2 over 84
    // lines.
    for (std::size_t i = firstRead; i < firstRead + 2 * 42; i += 2) {
        EXPECT_EQ(lines[i].dir, 'W');
        EXPECT_EQ(lines[i + 1].dir, 'R');
        EXPECT_EQ(lines[i + 1].bytes.size(), 6u) << i;
        EXPECT_DOUBLE_EQ(lines[i + 1].ms - lines[i].ms, 20.0) << i;
    }
    // Then the remote-controller check, answered by nobody.
    ASSERT_EQ(lines.size(), firstRead + 2 * 42 + 2);
    EXPECT_EQ(lines[firstRead + 84].bytes, (Bytes{0xAA, 0x06, 0, 0, 0, 0, 0, 0, 0xAA}));
    // 11100 ms of queries, 840 ms of register reads and the 30 ms wait of the controller check
    // give 11970 ms. A wait added anywhere else in the run would show here.
    EXPECT_DOUBLE_EQ(clock.Now(), 37 * 300.0 + 42 * 20.0 + 30.0);
}

TEST_F(DiscoveryTest, DotsWindowShowsLoadingAndEachBlockOfTheSubwoofer) {
    bus.AddAmplifier(1, AmpKind::Subwoofer);
    Run();
    const auto loading = std::find(ui.events.begin(), ui.events.end(), "status:1:Loading:AMP-1");
    // The iterator is dereferenced below, so a missing loading text must end the test first.
    ASSERT_NE(loading, ui.events.end());
    EXPECT_EQ(*(loading - 1), "status:1:Devices found:1 of 11");
    std::vector<std::string> expected = {"status:1:Loading:AMP-1"};
    for (const std::string& text : BlockTexts("Channel-5 ")) {
        // Each block puts up its text, then restores and repaints the window. Comparing everything
        // up to the last event also proves that nothing comes between the blocks or after the
        // close.
        expected.insert(expected.end(), {"status:2:" + text, "status:restore", "status:repaint"});
    }
    expected.push_back("status:close");
    EXPECT_EQ(std::vector<std::string>(loading, ui.events.end()), expected);
}

TEST_F(DiscoveryTest, LoadingTextNamesEveryAmplifierInAscendingOrder) {
    // Added out of order on purpose: the ascending texts must come from discovery's walk over the
    // addresses, not from the order in which the amplifiers were added.
    bus.AddAmplifier(9, AmpKind::TwoChannel);
    bus.AddAmplifier(3, AmpKind::Subwoofer);
    bus.AddAmplifier(6, AmpKind::TwoChannel);
    Run();
    const auto loading = ui.EventsStartingWith("status:1:Loading");
    EXPECT_EQ(loading, (std::vector<std::string>{"status:1:Loading:AMP-3", "status:1:Loading:AMP-6",
                                                 "status:1:Loading:AMP-9"}));
    // A set drops order and repeats, so this checks only which amplifiers were asked, not how
    // often.
    std::set<int> nibbles;
    for (const ReadRequest& r : RegisterReads()) {
        nibbles.insert(r.nibble);
    }
    EXPECT_EQ(nibbles, (std::set<int>{3, 6, 9}));
}

// What one channel of an amplifier is set to before it is read back; distinct per channel
// and band so that a value landing in the wrong field shows.
struct Planted {
    ToneSettings tone;
    std::uint8_t lpMode;
    std::uint8_t hpMode;
    // Index 0 is the frequency of the section's first stage, index 1 that of the second.
    std::uint16_t lpHz[2];
    std::uint16_t hpHz[2];
    std::array<EqBand, kEqBandCount> bands;
    std::uint8_t delay;
    std::uint8_t gain;
};

// Takes a channel from 1 to 5. Entry 0 of the tables is a filler so that the channel number can
// index them directly.
Planted PlantFor(int c) {
    constexpr std::uint8_t kLpModes[] = {0, 0x22, 0x83, 0x10, 0xA1, 0x13};
    constexpr std::uint8_t kHpModes[] = {0, 0x26, 0x07, 0x94, 0x25, 0x15};
    constexpr std::uint8_t kDelays[] = {0, 17, 44, 121, 133, 0};
    Planted p{};
    p.tone = {FreqFromIndex(20 + c), static_cast<std::uint8_t>(2 + c), FreqFromIndex(300 + c),
              static_cast<std::uint8_t>(22 - c)};
    p.lpMode = kLpModes[c];
    p.hpMode = kHpModes[c];
    p.lpHz[0] = FreqFromIndex(100 + c);
    p.lpHz[1] = FreqFromIndex(110 + c);
    p.hpHz[0] = FreqFromIndex(30 + c);
    p.hpHz[1] = FreqFromIndex(40 + c);
    for (int k = 1; k <= kEqBandCount; ++k) {
        // For band 8 of channel 5 this gives frequency index 85, Q 5 * (8 + 15) = 115 and gain 37
        // % 37 = 0. The remainder keeps the gain within 0 to 36, and the index 10 * k + c differs
        // for every band and channel.
        p.bands[k - 1] = {FreqFromIndex(10 * k + c), static_cast<std::uint8_t>(5 * (k + 3 * c)),
                          static_cast<std::uint8_t>((4 * k + c) % 37)};
    }
    // Channel 5's entry is 0 and is never planted, since that channel has a phase instead of a
    // delay.
    p.delay = kDelays[c];
    p.gain = static_cast<std::uint8_t>(3 + 5 * c);
    return p;
}

void PlantChannel(SimulatedBus& bus, int address, int c, const Planted& p) {
    const SimProcessor proc = c == 5 ? SimProcessor::Channel5 : SimProcessor::Main;
    // ASSERT_TRUE inside a lambda returns from the lambda only. A refused register is reported as
    // a failure with its number, and the remaining words are still planted.
    const auto set = [&](int reg, std::uint32_t word) {
        ASSERT_TRUE(bus.SetRegister(address, proc, reg, word)) << reg;
    };
    const int tone = c == 5 ? reg::kCh5ToneBase : reg::ToneBase(c);
    set(tone, ToneFreqWord(p.tone.Bass_Freq));
    set(tone + 1, ToneGainWord(p.tone.Bass_Gain));
    set(tone + 2, ToneFreqWord(p.tone.Treble_Freq));
    set(tone + 3, ToneGainWord(p.tone.Treble_Gain));
    const auto section = [&](int base, std::uint8_t mode, const std::uint16_t hz[2]) {
        // The mode is turned into type and damping words for this channel. Discovery has to find
        // the way back from those four words to the mode, so the test covers a full round trip.
        const CrossoverSectionWords words = SectionWordsForMode(mode, c);
        set(base, words.Stage1Type);
        set(base + 1, FrequencyWord(hz[0]));
        set(base + 2, words.Stage1Damping);
        set(base + 3, words.Stage2Type);
        set(base + 4, FrequencyWord(hz[1]));
        set(base + 5, words.Stage2Damping);
    };
    section(c == 5 ? reg::kCh5LowPassBase : reg::LowPassBase(c), p.lpMode, p.lpHz);
    section(c == 5 ? reg::kCh5HighPassBase : reg::HighPassBase(c), p.hpMode, p.hpHz);
    for (int k = 1; k <= kEqBandCount; ++k) {
        const int base = c == 5 ? reg::Ch5EqBandBase(k) : reg::EqBandBase(c, k);
        set(base, FrequencyWord(p.bands[k - 1].EQ_Freq));
        set(base + 1, EqQWord(p.bands[k - 1].EQ_Q));
        set(base + 2, EqGainWord(p.bands[k - 1].EQ_Gain));
    }
    if (c != 5) {
        set(reg::DelayRegister(c), DelayByte(p.delay));
    }
    set(c == 5 ? reg::kCh5Level : reg::kLevelRegister[c], LevelWord(p.gain));
}

ChannelSettings Expected(const ChannelSettings& before, int c, const Planted& p) {
    // Starts from the record as it was before the run, so a field that the read-back should leave
    // alone is compared as well.
    ChannelSettings e = before;
    e.Tone = p.tone;
    e.LP_Mode_B1 = e.LP_Mode_B2 = p.lpMode;
    e.HP_Mode_B3 = e.HP_Mode_B4 = p.hpMode;
    e.LP_Freq_B1 = p.lpHz[0];
    e.LP_Freq_B2 = p.lpHz[1];
    e.HP_Freq_B3 = p.hpHz[0];
    e.HP_Freq_B4 = p.hpHz[1];
    e.Bands = p.bands;
    if (c != 5) {  // channel 5 has a phase instead
        e.Delay_Time = p.delay;
    }
    e.Gain = p.gain;
    // The test plants neither of these two as a word: after a read-back all eight bands are on and
    // the bypass is off, whatever the record held before.
    e.EQ_Status = 0x00FF;
    e.EqBypass = false;
    return e;
}

TEST_F(DiscoveryTest, PlantedRegisterWordsComeBackIntoTheRightRecordFields) {
    bus.AddAmplifier(2, AmpKind::FiveChannel);
    for (int c = 1; c <= 5; ++c) {
        PlantChannel(bus, 2, c, PlantFor(c));
    }
    // PlantChannel covers what the channels have in common; the phase exists on channel 5 only and
    // is planted here.
    ASSERT_TRUE(bus.SetRegister(2, SimProcessor::Channel5, 99, PhaseWord(45)));
    for (int c = 1; c <= 5; ++c) {
        // Both fields start at values the read-back must replace, so a run that never touched them
        // would fail.
        model.Record(2).Channel(c).EqBypass = true;
        model.Record(2).Channel(c).EQ_Status = 0x0A05;
    }
    // This has to be a copy taken before Run(), because the run overwrites the record in place;
    // the reference taken afterwards sees the new values.
    const AmpRecord before = model.Record(2);
    Run();

    const AmpRecord& got = model.Record(2);
    for (int c = 1; c <= 5; ++c) {
        EXPECT_EQ(got.Channel(c), Expected(before.Channel(c), c, PlantFor(c))) << "CH" << c;
    }
    EXPECT_EQ(got.ChannelFive.Phase, 45);
    // The page words come from CH1's and channel 5's modes; CH2..CH4 differ and must not
    // matter.
    EXPECT_EQ(got.FourChannel.CrossoverPanelWord,
              PanelWordFromModes(PlantFor(1).lpMode, PlantFor(1).hpMode, 1));
    // CH2 is planted with high-pass mode 0x07, the mode that stores 0x0A for CH1 in the next test.
    // Finding 0x0F here shows that CH2's mode is not used.
    EXPECT_EQ(got.FourChannel.SlopeOptions, (std::array<std::uint16_t, 2>{0x0F, 0x0F}));
    EXPECT_EQ(got.ChannelFive.CrossoverPanelWord,
              PanelWordFromModes(PlantFor(5).lpMode, PlantFor(5).hpMode, 5));
    // Everything else of the record stays as it was.
    AmpRecord rest = got;
    // Puts back each field that is meant to change, so any remaining difference is a field the
    // read-back should not have touched. SlopeOptions is not put back, so it must already have
    // been 0x0F before the run.
    for (int c = 1; c <= 5; ++c) {
        rest.Channel(c) = before.Channel(c);
    }
    rest.ChannelFive.Phase = before.ChannelFive.Phase;
    rest.FourChannel.CrossoverPanelWord = before.FourChannel.CrossoverPanelWord;
    rest.ChannelFive.CrossoverPanelWord = before.ChannelFive.CrossoverPanelWord;
    EXPECT_EQ(rest, before);
    EXPECT_EQ(model.Record(1), factory[1]);  // nobody at address 1
}

TEST_F(DiscoveryTest, LinkwitzRileyOnChannelOneStoresItsTwoSlopeOptions) {
    bus.AddAmplifier(1, AmpKind::TwoChannel);
    const CrossoverSectionWords lr24 = SectionWordsForMode(0x07, 1);  // LR 24 dB high-pass
    // Only the type and damping words of CH1's high-pass section at base 40 are planted. Its
    // frequencies at 41 and 44 keep what the bus holds, since the mode does not depend on them.
    ASSERT_TRUE(bus.SetRegister(1, SimProcessor::Main, 40, lr24.Stage1Type));
    ASSERT_TRUE(bus.SetRegister(1, SimProcessor::Main, 42, lr24.Stage1Damping));
    ASSERT_TRUE(bus.SetRegister(1, SimProcessor::Main, 43, lr24.Stage2Type));
    ASSERT_TRUE(bus.SetRegister(1, SimProcessor::Main, 45, lr24.Stage2Damping));
    Run();
    EXPECT_EQ(model.Record(1).Channel(1).HP_Mode_B3, 0x07);
    EXPECT_EQ(model.Record(1).FourChannel.SlopeOptions, (std::array<std::uint16_t, 2>{0x0A, 0x0A}));
    EXPECT_EQ(model.Record(1).FourChannel.CrossoverPanelWord,
              PanelWordFromModes(model.Record(1).Channel(1).LP_Mode_B1, 0x07, 1));
}

// A read the amplifier does not answer is decoded like any word. Non-default words are
// planted first, so a value that came through would show.
TEST_F(DiscoveryTest, FailedReadsDecodeToTheDefinedValues) {
    // A plain function pointer picks the field to check, so the lambdas in the table cannot
    // capture anything.
    struct Case {
        const char* what;
        std::uint8_t subCode;
        std::vector<int> regs;
        std::uint32_t planted;
        int (*field)(const AmpRecord&);
        int failedValue;
    };
    const Case cases[] = {
        {"CH1 level",
         0x13,
         {209},
         LevelWord(12),
         [](const AmpRecord& r) { return int{r.Channel(1).Gain}; },
         0},
        {"CH5 level",
         0x23,
         {123},
         LevelWord(12),
         [](const AmpRecord& r) { return int{r.Channel(5).Gain}; },
         0},
        {"CH2 delay",
         0x13,
         {179},
         DelayByte(40),
         [](const AmpRecord& r) { return int{r.Channel(2).Delay_Time}; },
         135},
        {"CH1 band 1 gain",
         0x13,
         {84},
         EqGainWord(10),
         [](const AmpRecord& r) { return int{r.Channel(1).Band(1).EQ_Gain}; },
         30},
        {"CH3 band 8 Q",
         0x13,
         {130 + 22},
         EqQWord(100),
         [](const AmpRecord& r) { return int{r.Channel(3).Band(8).EQ_Q}; },
         250},
        {"CH5 band 2 frequency",
         0x23,
         {53},
         FrequencyWord(90),
         [](const AmpRecord& r) { return int{r.Channel(5).Band(2).EQ_Freq}; },
         200},
        {"CH5 phase",
         0x23,
         {99},
         PhaseWord(60),
         [](const AmpRecord& r) { return int{r.ChannelFive.Phase}; },
         180},
        {"CH4 treble gain",
         0x13,
         {33},
         ToneGainWord(4),
         [](const AmpRecord& r) { return int{r.Channel(4).Tone.Treble_Gain}; },
         16},
        {"CH1 bass frequency",
         0x13,
         {18},
         ToneFreqWord(60),
         [](const AmpRecord& r) { return int{r.Channel(1).Tone.Bass_Freq}; },
         1000},
        {"CH2 high-pass stage 2 frequency",
         0x13,
         {56},
         FrequencyWord(5000),
         [](const AmpRecord& r) { return int{r.Channel(2).HP_Freq_B4}; },
         200},
        {"CH1 low-pass mode",
         0x13,
         {34, 36, 37, 39},
         0,
         [](const AmpRecord& r) { return int{r.Channel(1).LP_Mode_B1}; },
         0x81},
        {"CH1 low-pass second stage mode",
         0x13,
         {34, 36, 37, 39},
         0,
         [](const AmpRecord& r) { return int{r.Channel(1).LP_Mode_B2}; },
         0x81},
    };
    bus.AddAmplifier(1, AmpKind::FiveChannel);
    // CH1's low-pass is planted as Bessel 24 dB, on.
    const CrossoverSectionWords bessel = SectionWordsForMode(0x23, 1);
    // The order must match the registers 34, 36, 37, 39 in the table: type and damping of stage 1,
    // then of stage 2.
    const std::uint32_t words[] = {bessel.Stage1Type, bessel.Stage1Damping, bessel.Stage2Type,
                                   bessel.Stage2Damping};
    for (const Case& c : cases) {
        const SimProcessor proc = c.subCode == 0x23 ? SimProcessor::Channel5 : SimProcessor::Main;
        for (std::size_t i = 0; i < c.regs.size(); ++i) {
            // Four registers mark a crossover case, which takes its words from the array above;
            // the others plant their single word. A new case with four registers would be given
            // the Bessel words too.
            const std::uint32_t word = c.regs.size() == 4 ? words[i] : c.planted;
            ASSERT_TRUE(bus.SetRegister(1, proc, c.regs[i], word)) << c.what;
            wire.LoseReadReplies(c.subCode, c.regs[i]);
        }
    }
    Run();

    for (const Case& c : cases) {
        EXPECT_EQ(c.field(model.Record(1)), c.failedValue) << c.what;
    }
    // The lost reads went out once each and came back empty; nothing was asked again.
    const std::vector<TraceLine> lines = Transfers();
    std::map<std::pair<int, int>, int> asked;
    // Stops one line early because each request is checked together with the line after it.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // The direction is tested first because the line of an unanswered read has no bytes to
        // index. Byte 1 equal to 0x03 marks a register read, byte 2 is the sub-code and byte 4 the
        // register.
        if (lines[i].dir == 'W' && lines[i].bytes[1] == 0x03) {
            const std::pair<int, int> key{lines[i].bytes[2], lines[i].bytes[4]};
            ++asked[key];
            for (const Case& c : cases) {
                if (c.subCode == key.first &&
                    std::count(c.regs.begin(), c.regs.end(), key.second) != 0) {
                    EXPECT_TRUE(lines[i + 1].empty) << c.what;
                }
            }
        }
    }
    for (const Case& c : cases) {
        for (const int r : c.regs) {
            // Looking up a register that was never asked for creates a 0, which fails the check
            // just as a repeated request would. The extra parentheses keep the macro from
            // splitting its argument at the comma inside the braces.
            EXPECT_EQ((asked[{c.subCode, r}]), 1) << c.what << " register " << r;
        }
    }
}

// ---- Reading one amplifier back into a record of its own ---------------------------

// A check reads exactly what discovery reads, in the same order with the same waits
// and texts, and never touches the model's records.
TEST_F(DiscoveryTest, AnAmplifierReadIntoARecordOfItsOwnGetsDiscoverysReadsAndTexts) {
    for (const auto& [address, kind] :
         std::vector<std::pair<int, AmpKind>>{{1, AmpKind::FiveChannel}, {3, AmpKind::Subwoofer}}) {
        ASSERT_TRUE(bus.AddAmplifier(address, kind));
    }
    // Gives AMP-3 a phase set by the test, so the second reading has to pick up a value from the
    // bus.
    bus.SetRegister(3, SimProcessor::Channel5, reg::kCh5Phase, PhaseWord(120));
    Run();
    // The trace and the events are cleared in the loop below, so discovery's share is copied out
    // first.
    const std::vector<TraceLine> discovery = Transfers();
    const std::vector<std::string> discoveryItems = ItemTexts();
    const AmpModel after = model;

    for (const int address : {1, 3}) {
        trace.str("");
        ui.events.clear();
        const double start = clock.Now();
        // Whatever the read-back does not set stays as it was: the factory values here.
        AmpRecord into = factory[address];
        ReadAmplifierInto(link, ui, address, into);
        EXPECT_EQ(model.Records, after.Records);
        // Equality holds because both records started from the same factory values and were filled
        // from the same registers.
        EXPECT_EQ(into, model.Record(address)) << "AMP-" << address;

        // The same requests as discovery sent to this nibble, each followed by its reply
        // 20 ms later, and the same item texts.
        std::vector<TraceLine> expected;
        for (std::size_t i = 0; i < discovery.size(); ++i) {
            const TraceLine& line = discovery[i];
            // Byte 3 is the address nibble, so this keeps only the register reads sent to this
            // amplifier and drops the presence queries and the other amplifier's reads.
            if (line.dir == 'W' && line.bytes[1] == 0x03 && line.bytes[3] == address) {
                expected.push_back(line);
                expected.push_back(discovery[i + 1]);
            }
        }
        const std::vector<TraceLine> got = Transfers();
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bytes, expected[i].bytes) << i;
            // Each side is measured from its own first request, which takes the time spent on
            // presence queries out of the comparison and leaves only the spacing.
            EXPECT_EQ(got[i].ms - start, expected[i].ms - expected[0].ms) << i;
        }
        // Discovery read AMP-1 (18 blocks: channel 5 and both pairs), then AMP-3 (6).
        const auto first = discoveryItems.begin() + (address == 1 ? 0 : 18);
        // For AMP-3 this compares items 18 to 23 of discovery's list, for AMP-1 items 0 to 17.
        EXPECT_EQ(ItemTexts(), std::vector<std::string>(first, first + (address == 1 ? 18 : 6)));
    }
}

}  // namespace
}  // namespace orvan::testing
