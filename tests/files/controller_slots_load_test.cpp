/*
 * Checks that loading a controller slot puts stored values back into an amplifier's record, and
 * that values which are lost, out of range or not kept in the slot leave the record as it was. The
 * round trip, range and failure tests fill the record with sample 1 and save it, refill it with
 * sample 2 to play the settings file, load, then compare. Save and load share the fixture's bus,
 * wire, link and model, so bytes can be altered or reads garbled between the two. The final test
 * covers the read primitive that tells a lost read from a stored zero.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "files/slot_images.h"
#include "link/remote_commands.h"
#include "model/amp_model.h"
#include "model/crossover_mode.h"
#include "tests/files/slot_test_support.h"

namespace orvan::testing {
namespace {

// ---- loading -------------------------------------------------------------------------

class SlotRoundTripTest : public ControllerSlotTest,
                          public ::testing::WithParamInterface<std::pair<AmpKind, int>> {};

// Save, let the records change (as a slot file with other values would), load: every
// value the kind keeps in the slot comes back, everything else keeps the file's value.
TEST_P(SlotRoundTripTest, LoadRestoresWhatSaveWrote) {
    const auto [kind, expectedMask] = GetParam();
    Amplifiers({{2, kind}});
    AmpRecord& record = model.Record(2);
    FillSample(record, 1);
    const AmpRecord original = record;
    Save(3);
    ASSERT_TRUE(link.RemotePresent);
    // Slot 3 of nibble 2 starts at 1 x 2500 + 2 x 500 = 3500, and the mask word is at offset 265.
    // For the five-channel kind 0x3B3 has bits 0 and 1 (CH1), 4 and 5 (CH3), 7 (CH4 high-pass), 8
    // and 9 (CH5) set.
    EXPECT_EQ(WordAt(3500 + 265), expectedMask);

    FillSample(record, 2);
    for (int c = 1; c <= 5; ++c) {  // every section switched the other way
        ChannelSettings& ch = record.Channel(c);
        // Flipping the off bit of all four stages makes each section disagree with what was saved,
        // so a load that ignored the mask could not pass by luck.
        for (std::uint8_t* m : {&ch.LP_Mode_B1, &ch.LP_Mode_B2, &ch.HP_Mode_B3, &ch.HP_Mode_B4}) {
            *m ^= kModeOff;
        }
    }
    // A marker that is none of the expected masks: the load has to replace it with the mask it
    // read, for each of the four kinds.
    record.FourChannel.ReservedWord = 0x5A5A;
    // The derived words must agree with the modes just changed, otherwise the comparison at the
    // end would report stale words instead of load errors.
    DeriveWords(record);
    const AmpRecord file = record;
    ASSERT_NE(file, original);

    LoadControllerSlot(link, ui, 2, 3);
    EXPECT_TRUE(link.RemotePresent);

    AmpRecord expected = file;
    for (int c = 1; c <= 5; ++c) {
        // Channels the kind lacks must keep the file's settings. For a subwoofer that leaves CH1
        // to CH4 untouched and takes CH5 alone; for a two-channel amplifier CH1 and CH2 are taken.
        const bool kept = c == 5 ? HasChannelFive(kind)
                                 : (c <= 2 ? HasChannelsOneTwo(kind) : HasChannelsThreeFour(kind));
        if (kept) {
            // Copying whole channels works as long as both samples give a section the same filter
            // family, because a load keeps the family of the file and takes just the slope and the
            // on/off state from the slot.
            expected.Channel(c) = original.Channel(c);
        }
    }
    // The phase is held outside the channel's own settings, so the copy above does not bring it
    // along.
    if (HasChannelFive(kind)) {
        expected.ChannelFive.Phase = original.ChannelFive.Phase;
    }
    expected.FourChannel.ReservedWord = expectedMask;
    DeriveWords(expected);
    // Comparing channel by channel first names the channel that differs; the comparison of the
    // whole record afterwards also catches the words outside the channels.
    for (int c = 1; c <= 5; ++c) {
        EXPECT_EQ(record.Channel(c), expected.Channel(c)) << "CH" << c;
    }
    EXPECT_EQ(record, expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlotRoundTripTest,
                         // The sample's sections: CH1 both on, CH2 both off, CH3 both on, CH4
                         // high-pass only, CH5 high-pass on.
                         ::testing::Values(std::pair{AmpKind::FiveChannel, 0x3B3},
                                           std::pair{AmpKind::FourChannel, 0x1B3},
                                           std::pair{AmpKind::TwoChannel, 0x103},
                                           std::pair{AmpKind::Subwoofer, 0x300}),
                         [](const auto& info) {
                             // The names become part of the test names and must differ within the
                             // suite, so a further kind needs its own case here instead of falling
                             // into the default.
                             switch (info.param.first) {
                                 case AmpKind::FiveChannel:
                                     return "FiveChannel";
                                 case AmpKind::FourChannel:
                                     return "FourChannel";
                                 case AmpKind::TwoChannel:
                                     return "TwoChannel";
                                 default:
                                     return "Subwoofer";
                             }
                         });

// Each value read is taken only inside its range; otherwise the file's value stays.
TEST_F(ControllerSlotTest, ValuesOutsideTheirRangeAreNotTaken) {
    // Offsets equal addresses here, since slot 1 of nibble 1 starts at 0. A size of 2 means a word
    // stored high byte first, and the field function fetches the record's value that the offset
    // feeds.
    struct Case {
        const char* name;
        int offset;
        int size;
        int value;
        std::function<int(const AmpRecord&)> field;
        bool taken;
    };
    const auto level = [](int c) {
        return [c](const AmpRecord& r) { return int(r.Channel(c).Gain); };
    };
    // One stored frequency serves both stages of a section, so the rows look at stage 1 or stage 2
    // after writing the same offset 43.
    const auto lpFreq = [](int c, bool second) {
        return [c, second](const AmpRecord& r) {
            return int(second ? r.Channel(c).LP_Freq_B2 : r.Channel(c).LP_Freq_B1);
        };
    };
    const auto hpFreq5 = [](const AmpRecord& r) { return int(r.Channel(5).HP_Freq_B4); };
    // Rows sit on both sides of a limit where possible: 30 is taken and 31 is not. EQ offsets are
    // 106 + 32 per channel + 4 per band, with Q at +2, so CH3 band 8 gives 106 + 64 + 28 + 2 =
    // 200. CH5 frequencies stop at 500, which is why 1000 is refused there although CH1 accepts
    // 20000.
    const Case cases[] = {
        {"level 30", 260, 1, 30, level(1), true},
        {"level 31", 260, 1, 31, level(1), false},
        {"level 0", 264, 1, 0, level(4), true},
        {"fresh byte as level", 261, 1, 0xFF, level(2), false},
        {"CH5 level 31", 419, 1, 31, level(5), false},
        {"delay 135", 235, 1, 135, [](const AmpRecord& r) { return int(r.Channel(2).Delay_Time); },
         true},
        {"delay 136", 235, 1, 136, [](const AmpRecord& r) { return int(r.Channel(2).Delay_Time); },
         false},
        {"bass gain 24", 20, 1, 24,
         [](const AmpRecord& r) { return int(r.Channel(1).Tone.Bass_Gain); }, true},
        {"treble gain 25", 41, 1, 25,
         [](const AmpRecord& r) { return int(r.Channel(4).Tone.Treble_Gain); }, false},
        {"EQ gain 36", 109, 1, 36,
         [](const AmpRecord& r) { return int(r.Channel(1).Band(1).EQ_Gain); }, true},
        {"EQ gain 37", 109, 1, 37,
         [](const AmpRecord& r) { return int(r.Channel(1).Band(1).EQ_Gain); }, false},
        {"EQ Q 250", 200, 1, 250, [](const AmpRecord& r) { return int(r.Channel(3).Band(8).EQ_Q); },
         true},
        {"EQ Q 251", 200, 1, 251, [](const AmpRecord& r) { return int(r.Channel(3).Band(8).EQ_Q); },
         false},
        {"phase 180", 428, 2, 180, [](const AmpRecord& r) { return int(r.ChannelFive.Phase); },
         true},
        {"phase 181", 428, 2, 181, [](const AmpRecord& r) { return int(r.ChannelFive.Phase); },
         false},
        {"LP freq 20", 43, 2, 20, lpFreq(1, false), true},
        {"LP freq 19", 43, 2, 19, lpFreq(1, false), false},
        {"LP freq 20000, stage 2", 43, 2, 20000, lpFreq(1, true), true},
        {"LP freq 20001", 43, 2, 20001, lpFreq(1, false), false},
        {"treble freq 20001", 27, 2, 20001,
         [](const AmpRecord& r) { return int(r.Channel(2).Tone.Treble_Freq); }, false},
        {"CH5 HP freq 500, stage 4", 308, 2, 500, hpFreq5, true},
        {"CH5 HP freq 501", 308, 2, 501, hpFreq5, false},
        {"CH5 HP freq 19", 308, 2, 19, hpFreq5, false},
        {"CH5 LP freq 1000", 300, 2, 1000, lpFreq(5, false), false},
        {"CH5 EQ freq 500", 339, 2, 500,
         [](const AmpRecord& r) { return int(r.Channel(5).Band(3).EQ_Freq); }, true},
        {"CH5 EQ freq 501", 339, 2, 501,
         [](const AmpRecord& r) { return int(r.Channel(5).Band(3).EQ_Freq); }, false},
    };
    Amplifiers({{1, AmpKind::FiveChannel}});
    FillSample(model.Record(1), 1);
    Save(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The snapshot is put back after the load, so a row alters one value of an otherwise valid
        // slot and nothing leaks into the next row.
        const std::vector<std::uint8_t> saved = bus.ControllerMemory();
        if (c.size == 2) {
            // 181 goes out as 0x00 and 0xB5; the cast of the second byte drops the upper bits.
            bus.SetControllerByte(c.offset, static_cast<std::uint8_t>(c.value >> 8));
            bus.SetControllerByte(c.offset + 1, static_cast<std::uint8_t>(c.value));
        } else {
            bus.SetControllerByte(c.offset, static_cast<std::uint8_t>(c.value));
        }
        FillSample(model.Record(1), 2);
        const int fileValue = c.field(model.Record(1));
        // If the file already held the tested value, a value taken and a value refused would look
        // the same.
        ASSERT_NE(fileValue, c.value);
        LoadControllerSlot(link, ui, 1, 1);
        EXPECT_EQ(c.field(model.Record(1)), c.taken ? c.value : fileValue);
        bus.SetControllerMemory(saved);
    }
}

// The slot's slope replaces the section's slope in both stages; family and pass side stay
// the file's; the mask switches sections of CH1..CH4 and CH5's high-pass, while CH5's
// low-pass is always on.
TEST_F(ControllerSlotTest, SlotSetsSlopeAndOnOffOfEachSection) {
    // The expected mode is the file's mode with its low two bits replaced by those of the slot
    // byte and bit 7 set when the section is off. With 0x25, slot byte 0x03 and bit 1 missing from
    // the mask, 0x24 | 0x03 | 0x80 gives 0xA7.
    struct Case {
        const char* name;
        int channel;
        bool highPass;
        std::uint8_t fileMode;
        std::uint8_t slotByte;
        std::uint16_t mask;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"file 12 dB, slot 18 dB gives 18 dB", 1, false, 0x11, 0x02, 0x0001, 0x12},
        {"slot 6 dB over 24 dB", 1, false, 0x13, 0x00, 0x0001, 0x10},
        {"section off by the mask", 1, true, 0x25, 0x03, 0x0001, 0xA7},
        {"section on by the mask", 2, true, 0x95, 0x01, 0x0008, 0x15},
        {"fresh byte: slope only, never the high-pass bit", 3, false, 0x01, 0xFF, 0x0010, 0x03},
        {"CH4 high-pass keeps Bessel", 4, true, 0xA4, 0x02, 0x0080, 0x26},
        {"CH5 low-pass on whatever the mask", 5, false, 0x91, 0x02, 0x0000, 0x12},
        {"CH5 high-pass off without bit 9", 5, true, 0x15, 0x03, 0x0100, 0x97},
        {"CH5 high-pass on with bit 9", 5, true, 0x94, 0x01, 0x0200, 0x15},
    };
    Amplifiers({{1, AmpKind::FiveChannel}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelSettings& ch = model.Record(1).Channel(c.channel);
        // These are references into the record, so after the load they show the new modes without
        // being fetched again.
        std::uint8_t& mode1 = c.highPass ? ch.HP_Mode_B3 : ch.LP_Mode_B1;
        std::uint8_t& mode2 = c.highPass ? ch.HP_Mode_B4 : ch.LP_Mode_B2;
        mode1 = mode2 = c.fileMode;
        // CH3's sections start at 42 + 16 x 2 = 74 and its high-pass at 82. CH5 has its own place,
        // 299 for low-pass and 307 for high-pass.
        const int sections = c.channel == 5 ? 299 : 42 + 16 * (c.channel - 1);
        bus.SetControllerByte(sections + (c.highPass ? 8 : 0), c.slotByte);
        // The mask is rewritten for each case because the controller memory is not cleared between
        // them.
        bus.SetControllerByte(265, static_cast<std::uint8_t>(c.mask >> 8));
        bus.SetControllerByte(266, static_cast<std::uint8_t>(c.mask));
        LoadControllerSlot(link, ui, 1, 1);
        EXPECT_EQ(int(mode1), int(c.expected));
        EXPECT_EQ(int(mode2), int(c.expected));
    }
}

// A load must also recompute the words that depend on the modes. CH1 goes from on to off and CH5
// from off to on, so stale words would show in both directions.
TEST_F(ControllerSlotTest, LoadDerivesTheCrossoverPageOfChannelOneAndFive) {
    Amplifiers({{1, AmpKind::FiveChannel}});
    AmpRecord& r = model.Record(1);
    r.Channel(1).LP_Mode_B1 = r.Channel(1).LP_Mode_B2 = 0x11;  // Butterworth, on
    r.Channel(1).HP_Mode_B3 = r.Channel(1).HP_Mode_B4 = 0x15;
    r.Channel(5).LP_Mode_B1 = r.Channel(5).LP_Mode_B2 = 0x80;
    r.Channel(5).HP_Mode_B3 = r.Channel(5).HP_Mode_B4 = 0x84;
    // Slope 1 equals what the file has for CH1, leaving on/off as the change there; for CH5 slope
    // 3 replaces the file's 0.
    bus.SetControllerByte(42, 1);
    bus.SetControllerByte(50, 1);
    bus.SetControllerByte(299, 3);
    bus.SetControllerByte(307, 3);
    bus.SetControllerByte(265, 0x03);  // CH5 high-pass on, CH1 both off
    bus.SetControllerByte(266, 0x00);
    LoadControllerSlot(link, ui, 1, 1);
    // CH1: the family stays Butterworth, 12 dB, both sections off by the mask.
    EXPECT_EQ(r.FourChannel.CrossoverPanelWord, 0x224209u);
    EXPECT_EQ(r.FourChannel.SlopeOptions, (std::array<std::uint16_t, 2>{15, 15}));
    // CH5 modes 0x03 and 0x07: family 0x12, 24 dB, bits 6, 8, 10-13 and 15.
    EXPECT_EQ(r.Channel(5).LP_Mode_B1, 0x03);
    EXPECT_EQ(r.Channel(5).HP_Mode_B3, 0x07);
    EXPECT_EQ(r.ChannelFive.CrossoverPanelWord, 0x88BD52u);
    EXPECT_EQ(r.ChannelFive.SlopeOptions, (std::array<std::uint16_t, 2>{10, 10}));
    EXPECT_EQ(r.FourChannel.ReservedWord, 0x0300);
}

// A read that fails marks the controller absent; nothing after it is read, and no value
// of the amplifier that was not read before the failure changes.
TEST_F(ControllerSlotTest, FailedReadKeepsTheFileValuesAndStopsTalking) {
    // The first number is how many memory reads succeed before one is garbled; the function then
    // applies to the file's record what those reads had delivered.
    struct Case {
        int goodReads;
        std::function<void(AmpRecord& expected, const AmpRecord& slot, std::uint16_t mask)> taken;
    };
    const auto none = [](AmpRecord&, const AmpRecord&, std::uint16_t) {};
    const auto maskOnly = [](AmpRecord& e, const AmpRecord&, std::uint16_t mask) {
        e.FourChannel.ReservedWord = mask;
    };
    const Case cases[] = {
        {0, none},      // the mask's high byte fails
        {1, none},      // its low byte fails: half a value is no value
        {2, maskOnly},  // the CH1 level fails: the Part's 0 would have muted CH1
        {3,
         [&](AmpRecord& e, const AmpRecord& s, std::uint16_t mask) {
             maskOnly(e, s, mask);
             e.Channel(1).Gain = s.Channel(1).Gain;
         }},
        {9,  // the low byte of CH1's low-pass frequency fails
         [&](AmpRecord& e, const AmpRecord& s, std::uint16_t mask) {
             // The nine good reads are two for the mask, two for the levels, four for the slopes
             // of CH1 and CH2, and the high byte of the first frequency. Slopes are therefore
             // taken while the frequency stays whole from the file.
             maskOnly(e, s, mask);
             for (int c : {1, 2}) {
                 ChannelSettings& ch = e.Channel(c);
                 const ChannelSettings& from = s.Channel(c);
                 ch.Gain = from.Gain;
                 ch.LP_Mode_B1 = ch.LP_Mode_B2 = from.LP_Mode_B1;
                 ch.HP_Mode_B3 = ch.HP_Mode_B4 = from.HP_Mode_B3;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goodReads);
        bus.Clear();
        model = AmpModel{};
        link.RemotePresent = true;
        // Garbling from the preceding case has to end before the save, which reads the controller
        // too.
        wire.GarbleReadsAfter(-1);
        Amplifiers({{1, AmpKind::FiveChannel}});
        FillSample(model.Record(1), 1);
        const AmpRecord slot = model.Record(1);
        Save(1);
        const std::uint16_t mask = static_cast<std::uint16_t>(WordAt(265));

        FillSample(model.Record(1), 2);
        model.Record(1).FourChannel.ReservedWord = 0x5A5A;
        const AmpRecord file = model.Record(1);
        // With three good reads the CH2 level is the one that fails, so a nonzero file value is
        // needed to notice a 0 taken by mistake.
        ASSERT_NE(file.Channel(2).Gain, 0);
        ClearTrace();
        wire.GarbleReadsAfter(c.goodReads);
        LoadControllerSlot(link, ui, 1, 1);

        EXPECT_FALSE(link.RemotePresent);
        // The extra one is the failing read itself. The same count for all frames written shows
        // that neither a retry nor another request follows it.
        EXPECT_EQ(static_cast<int>(MemoryReads().size()), c.goodReads + 1);
        EXPECT_EQ(static_cast<int>(Written().size()), c.goodReads + 1);
        AmpRecord expected = file;
        c.taken(expected, slot, mask);
        // Derived words follow even a partial load, so they are recomputed from whatever was
        // taken.
        DeriveWords(expected);
        EXPECT_EQ(model.Record(1), expected);

        // The rest of the run leaves the controller alone.
        ClearTrace();
        LoadControllerSlot(link, ui, 1, 1);
        SaveControllerSlot(link, ui, 1);
        EXPECT_TRUE(Written().empty());
    }
}

// ---- the memory read primitive ---------------------------------------------------------

TEST_F(ControllerSlotTest, TryReadTellsALostReadFromAStoredZero) {
    Amplifiers({{1, AmpKind::TwoChannel}});
    bus.SetControllerByte(100, 0x00);
    bus.SetControllerByte(101, 0x7B);
    EXPECT_EQ(TryReadControllerMemory(link, 100), std::optional<std::uint16_t>(0));
    EXPECT_EQ(TryReadControllerMemory(link, 101), std::optional<std::uint16_t>(123));
    EXPECT_TRUE(link.RemotePresent);

    // With no good reads left the next one fails, although the same address gave 123 just before.
    wire.GarbleReadsAfter(0);
    EXPECT_EQ(TryReadControllerMemory(link, 101), std::nullopt);
    EXPECT_FALSE(link.RemotePresent);
    EXPECT_EQ(ReadControllerMemory(link, 101), 0) << "the plain read still gives 0";

    link.CloseLink();
    model.DeviceOpen = false;
    // The failed read cleared this flag, so it is set again to show that a closed link leaves it
    // alone.
    link.RemotePresent = true;
    ClearTrace();
    EXPECT_EQ(TryReadControllerMemory(link, 101), std::nullopt);
    EXPECT_EQ(ReadControllerMemory(link, 101), 0);
    EXPECT_TRUE(link.RemotePresent) << "a closed link says nothing about the controller";
    EXPECT_TRUE(Written().empty());
}

}  // namespace
}  // namespace orvan::testing
