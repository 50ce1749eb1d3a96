/*
 * Exercises the movement of settings between the per-address records and the one working copy of
 * an AmpModel. The fixture gives a test records with factory values and a working copy with start
 * values, and helpers then overwrite one side with distinct numbers so that a store or load shows
 * which fields it carried. The identity word in AmpTable decides which channels move and
 * CurrentAddress decides where StoreWorking writes, so both are set before the call. Several
 * fields do not take part in a move, so the comparisons go field by field and cover what stays as
 * well as what changes.
 */
#include "model/amp_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/crossover.h"

namespace orvan {
namespace {

// Identity words as discovery stores them: kind | address nibble, pairs in the high byte.
constexpr std::uint16_t kFiveChannelAt2 = 0x0342;
constexpr std::uint16_t kFourChannelAt2 = 0x0352;
constexpr std::uint16_t kTwoChannelAt2 = 0x0162;
// The high byte is zero for this kind: 0x0072 splits into kind 0x70 and address 2.
constexpr std::uint16_t kSubwooferAt2 = 0x0072;
// Kind 0x30 matches none of the four kinds above. StoreWorking and LoadWorking move no channel for
// it, although ChannelsForKind still offers all five.
constexpr std::uint16_t kUnknownKindAt2 = 0x0332;

std::uint8_t Byte(int value) {
    // Keeps the low eight bits, so a sum that outgrows a byte wraps instead of needing a narrowing
    // conversion: 0x144 becomes 0x44.
    return static_cast<std::uint8_t>(value & 0xFF);
}

// Gives every field of a channel a value that no default and no other seed produces, so
// a field copied from the wrong place or left uncopied shows. The B2/B4 frequencies
// differ from B1/B3 and the B2/B4 modes from B1/B3.
void FillChannel(ChannelSettings& channel, int seed) {
    // Seed 2 gives the tone {3002, 3, 4002, 4}, so two neighbouring channels filled with their own
    // numbers differ by one in each tone member.
    channel.Tone = {static_cast<std::uint16_t>(3000 + seed), Byte(1 + seed),
                    static_cast<std::uint16_t>(4000 + seed), Byte(2 + seed)};
    channel.LP_Mode_B1 = Byte(0x10 + seed);
    channel.LP_Mode_B2 = Byte(0x20 + seed);
    channel.HP_Mode_B3 = Byte(0x34 + seed);
    channel.HP_Mode_B4 = Byte(0x44 + seed);
    channel.LP_Freq_B1 = static_cast<std::uint16_t>(5000 + seed);
    channel.LP_Freq_B2 = static_cast<std::uint16_t>(6000 + seed);
    channel.HP_Freq_B3 = static_cast<std::uint16_t>(7000 + seed);
    channel.HP_Freq_B4 = static_cast<std::uint16_t>(8000 + seed);
    for (int band = 1; band <= kEqBandCount; ++band) {
        // Band and seed both enter the value, so a swapped band shows as well as a swapped
        // channel: band 3 with seed 2 is {302, 5, 15}.
        channel.Band(band) = {static_cast<std::uint16_t>(100 * band + seed), Byte(band + seed),
                              Byte(10 + band + seed)};
    }
    channel.Delay_Time = Byte(60 + seed);
    channel.Gain = Byte(3 + seed);
    channel.EQ_Status = static_cast<std::uint16_t>(0x0100 + seed);
    // The channel's own copy stays clear. A true value found in a record after StoreWorking can
    // then only have come from the live flag, which FillWorking sets.
    channel.EqBypass = false;
}

class AmpModelTest : public ::testing::Test {
  protected:
    // Also called by hand at the start of a table case, so it must bring the model back to the
    // same state however the previous case left it.
    void SetUp() override {
        // Replaces the whole model first. Identity words, the current address and mute flags from
        // an earlier case would otherwise survive, because the calls below only write records and
        // working settings.
        model = AmpModel{};
        for (int address = 1; address <= kAddressCount; ++address) {
            model.ResetRecord(address);
        }
        PutPanelStartValues(model.Working);
        model.DeviceOpen = true;
    }

    // Working settings that differ from the record defaults everywhere, with every live
    // bypass flag set and every loaded copy clear.
    void FillWorking() {
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            FillChannel(model.Working.Channel(channel), channel);
            model.Working.LiveEqBypass(channel) = true;
        }
        // 77 differs from the 180 that both the record defaults and the start values use, so the
        // phase shows whether the channel 5 block was stored.
        model.Working.ChannelFive.Phase = 77;
        model.Working.ChannelFive.SpareDelays = {9, 9};
        // Neither word equals the factory word of its block, so a StoreWorking that copied them
        // into the record would be caught.
        model.Working.FourChannel.CrossoverPanelWord = 0x111111;
        model.Working.ChannelFive.CrossoverPanelWord = 0x222222;
    }

    AmpModel model;
};

// Dirties a record, resets it and checks three groups: fields that get factory values, fields that
// a reset leaves alone, and the neighbouring record, which must not change.
TEST_F(AmpModelTest, ResetRecordWritesFactoryValuesOfBothBlocks) {
    AmpRecord& record = model.Record(4);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        FillChannel(record.Channel(channel), channel);
        // FillChannel clears this flag. It is set again here because a reset that wrongly cleared
        // it would go unnoticed if it were already false.
        record.Channel(channel).EqBypass = true;
    }
    record.FourChannel.SpareGain = 1;
    record.FourChannel.ReservedWord = 2;
    record.FourChannel.CrossoverPanelWord = 3;
    record.FourChannel.SlopeOptions = {4, 5};
    record.ChannelFive.Phase = 1;
    // Value-initialised spares hold zeros, which differ from the expected {1000, 16, 1000, 16} and
    // {500, 35, 30}, so the reset has to write them.
    record.ChannelFive.SpareTones[1] = {};
    record.ChannelFive.SpareBands[0] = {};
    record.ChannelFive.SpareDelays = {7, 7};
    // A copy, not a reference, so it keeps the state of record 5 from before the reset.
    const AmpRecord neighbourBefore = model.Record(5);

    model.ResetRecord(4);

    // Indexed by band minus one. Band 3 is therefore 320 on channels 1 to 4 and 80 on channel 5.
    const std::uint16_t fourFreqs[] = {50, 120, 320, 850, 2000, 4000, 8000, 16000};
    const std::uint16_t fiveFreqs[] = {20, 40, 80, 120, 160, 200, 250, 500};
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        SCOPED_TRACE(channel);
        const ChannelSettings& c = record.Channel(channel);
        const bool five = channel == 5;
        EXPECT_EQ(c.Tone, (ToneSettings{1000, 16, 1000, 16}));
        // 0x81 and 0x85 are Linkwitz-Riley 12 dB with bit 7 marking the section off. Channel 5
        // starts with 0x03 and 0x07, which are 24 dB with both sections on.
        EXPECT_EQ(c.LP_Mode_B1, five ? 0x03 : 0x81);
        EXPECT_EQ(c.HP_Mode_B3, five ? 0x07 : 0x85);
        EXPECT_EQ(c.LP_Freq_B1, five ? 500 : 200);
        EXPECT_EQ(c.LP_Freq_B2, five ? 500 : 200);
        EXPECT_EQ(c.HP_Freq_B3, five ? 20 : 100);
        EXPECT_EQ(c.HP_Freq_B4, five ? 20 : 100);
        for (int band = 1; band <= kEqBandCount; ++band) {
            const std::uint16_t freq = five ? fiveFreqs[band - 1] : fourFreqs[band - 1];
            EXPECT_EQ(c.Band(band), (EqBand{freq, 35, 30})) << "band " << band;
        }
        EXPECT_EQ(c.Delay_Time, 0);
        EXPECT_EQ(c.Gain, 30);
        EXPECT_EQ(c.EQ_Status, five ? 0x03FF : 0x00FF);
        // Left alone by a reset.
        EXPECT_EQ(c.LP_Mode_B2, 0x20 + channel);
        // Channel 3 was filled with 0x44 + 3, so 0x47 must still be there. The second-stage modes
        // are not among the factory values.
        EXPECT_EQ(c.HP_Mode_B4, 0x44 + channel);
        EXPECT_TRUE(c.EqBypass);
    }
    EXPECT_EQ(record.FourChannel.SpareGain, 30);
    EXPECT_EQ(record.FourChannel.ReservedWord, 0x0300);
    EXPECT_EQ(record.FourChannel.CrossoverPanelWord, 0x224209u);
    EXPECT_EQ(record.FourChannel.SlopeOptions, (std::array<std::uint16_t, 2>{15, 15}));
    EXPECT_EQ(record.ChannelFive.Phase, 180);
    EXPECT_EQ(record.ChannelFive.SpareTones[1], (ToneSettings{1000, 16, 1000, 16}));
    // Both spare bands take 500, the frequency of channel 5's eighth band.
    EXPECT_EQ(record.ChannelFive.SpareBands[0], (EqBand{500, 35, 30}));
    EXPECT_EQ(record.ChannelFive.SpareBands[1], (EqBand{500, 35, 30}));
    EXPECT_EQ(record.ChannelFive.SpareDelays, (std::array<std::uint8_t, 2>{0, 0}));
    EXPECT_EQ(record.ChannelFive.CrossoverPanelWord, 0x223149u);
    EXPECT_EQ(record.ChannelFive.SlopeOptions, (std::array<std::uint16_t, 2>{15, 15}));
    EXPECT_EQ(model.Record(5), neighbourBefore);
}

// Valid addresses run from 1 to 10. Each record is given its own seed first, so a bad address that
// was clamped or wrapped onto a real record would erase recognisable values.
TEST_F(AmpModelTest, ResetRecordOutsideTheAddressRangeChangesNothing) {
    for (int address = 1; address <= kAddressCount; ++address) {
        FillChannel(model.Record(address).Channel(1), address);
    }
    const AmpModel before = model;
    for (int address : {0, 11, -1, 255}) {
        model.ResetRecord(address);
    }
    EXPECT_EQ(model.Records, before.Records);
}

// SetUp has already put the start values in place. Three fields outside their scope are changed,
// the start values are put again, and those three must survive.
TEST_F(AmpModelTest, PanelStartValuesFillTheWorkingBlocks) {
    WorkingSettings& working = model.Working;
    working.Channel(1).LP_Mode_B2 = 0x5A;
    working.FourChannel.CrossoverPanelWord = 0x1234;
    working.Crossover.CrossoverOn = true;
    PutPanelStartValues(working);

    // These differ from the factory frequencies of channels 1 to 4 from band 2 on, where a record
    // holds 120 and the start value is 100. Channel 5 uses the same list in both.
    const std::uint16_t fourFreqs[] = {50, 100, 250, 500, 800, 1200, 2400, 4800};
    const std::uint16_t fiveFreqs[] = {20, 40, 80, 120, 160, 200, 250, 500};
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        SCOPED_TRACE(channel);
        const ChannelSettings& c = working.Channel(channel);
        const bool five = channel == 5;
        EXPECT_EQ(c.Gain, five ? 30 : 15);
        EXPECT_EQ(c.LP_Mode_B1, five ? 0x03 : 0x81);
        EXPECT_EQ(c.HP_Mode_B3, five ? 0x07 : 0x85);
        // Channels 1 to 4 start with the low-pass at 20000 and the high-pass at 20, while a
        // factory record holds 200 and 100.
        EXPECT_EQ(c.LP_Freq_B1, five ? 500 : 20000);
        EXPECT_EQ(c.LP_Freq_B2, five ? 500 : 20000);
        EXPECT_EQ(c.HP_Freq_B3, 20);
        EXPECT_EQ(c.HP_Freq_B4, 20);
        EXPECT_EQ(c.Tone, (ToneSettings{1000, 16, 1000, 16}));
        EXPECT_EQ(c.Delay_Time, 0);
        for (int band = 1; band <= kEqBandCount; ++band) {
            const std::uint16_t freq = five ? fiveFreqs[band - 1] : fourFreqs[band - 1];
            // The second member is 0 here but 35 in a factory record, so start values and record
            // defaults cannot be used in place of each other.
            EXPECT_EQ(c.Band(band), (EqBand{freq, 0, 30})) << "band " << band;
        }
        EXPECT_EQ(c.EQ_Status, five ? 0x03FF : 0x00FF);
    }
    EXPECT_EQ(working.ChannelFive.Phase, 180);
    EXPECT_EQ(working.ChannelFive.SpareBands[1], (EqBand{500, 0, 30}));
    EXPECT_EQ(working.ChannelFive.SpareTones[0], (ToneSettings{1000, 16, 1000, 16}));
    // Not part of the start values.
    EXPECT_EQ(working.Channel(1).LP_Mode_B2, 0x5A);
    EXPECT_EQ(working.FourChannel.CrossoverPanelWord, 0x1234u);
    EXPECT_TRUE(working.Crossover.CrossoverOn);
}

// Which channels StoreWorking and LoadWorking move for an amplifier kind.
struct KindCase {
    const char* name;
    // Written to AmpTable[2]. Bits 4 to 7 select the kind, and the low nibble repeats the address.
    std::uint16_t identity;
    bool deviceOpen;
    // One-based channel numbers that must move. A channel missing from the list must keep its old
    // contents, so an empty list means that nothing moves.
    std::vector<int> channels;
};

// The unknown kind and the empty entry are easy to confuse. An unknown but present kind stores
// nothing, while an empty entry without a device stores all five channels.
const KindCase kStoreCases[] = {
    {"five-channel", kFiveChannelAt2, true, {1, 2, 3, 4, 5}},
    {"four-channel", kFourChannelAt2, true, {1, 2, 3, 4}},
    {"two-channel", kTwoChannelAt2, true, {1, 2}},
    {"subwoofer", kSubwooferAt2, true, {5}},
    {"unknown kind", kUnknownKindAt2, true, {}},
    // After a link loss the kind found at discovery still decides what is kept.
    {"subwoofer, link lost", kSubwooferAt2, false, {5}},
    {"two-channel, link lost", kTwoChannelAt2, false, {1, 2}},
    // Nothing found and no device: everything is offered, so everything is kept.
    {"empty entry, no device", 0x0000, false, {1, 2, 3, 4, 5}},
};

// An empty list gives false for each channel, which sends the unknown kind down the unchanged
// branch of the store and load tests.
bool Contains(const std::vector<int>& channels, int channel) {
    for (int c : channels) {
        if (c == channel) {
            return true;
        }
    }
    return false;
}

// Runs StoreWorking once per kind and splits the channels into those that must match the working
// copy and those that must still hold factory values.
TEST_F(AmpModelTest, StoreWorkingStoresTheBlocksOfTheCurrentKind) {
    for (const KindCase& test : kStoreCases) {
        SCOPED_TRACE(test.name);
        SetUp();
        FillWorking();
        model.AmpTable[2] = test.identity;
        model.CurrentAddress = 2;
        model.DeviceOpen = test.deviceOpen;
        // Stands for the untouched record, since SetUp reset record 2 with the same defaults. It
        // is used for the channels and spare fields that the store must skip.
        AmpRecord factory;
        ApplyRecordDefaults(factory);
        const AmpModel before = model;

        model.StoreWorking();

        const AmpRecord& record = model.Record(2);
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            SCOPED_TRACE(channel);
            const ChannelSettings& stored = record.Channel(channel);
            if (!Contains(test.channels, channel)) {
                EXPECT_EQ(stored, factory.Channel(channel));
                continue;
            }
            const ChannelSettings& from = model.Working.Channel(channel);
            EXPECT_EQ(stored.Gain, from.Gain);
            EXPECT_EQ(stored.LP_Mode_B1, from.LP_Mode_B1);
            EXPECT_EQ(stored.LP_Mode_B2, from.LP_Mode_B2);
            EXPECT_EQ(stored.HP_Mode_B3, from.HP_Mode_B3);
            EXPECT_EQ(stored.HP_Mode_B4, from.HP_Mode_B4);
            EXPECT_EQ(stored.LP_Freq_B1, from.LP_Freq_B1);
            // The second-stage frequency repeats the first stage. Channel 1 works with 5001 and
            // 6001, and the record must hold 5001 in both places; the high-pass pair follows the
            // same rule with 7001.
            EXPECT_EQ(stored.LP_Freq_B2, from.LP_Freq_B1);
            EXPECT_EQ(stored.HP_Freq_B3, from.HP_Freq_B3);
            EXPECT_EQ(stored.HP_Freq_B4, from.HP_Freq_B3);
            EXPECT_EQ(stored.Tone, from.Tone);
            EXPECT_EQ(stored.Bands, from.Bands);
            EXPECT_EQ(stored.EQ_Status, from.EQ_Status);
            EXPECT_TRUE(stored.EqBypass) << "the live flag is stored, not the loaded copy";
            // Channel 5's delay slot is never stored.
            EXPECT_EQ(stored.Delay_Time, channel == 5 ? 0 : from.Delay_Time);
        }
        // The phase belongs to the channel 5 block, so it moves with that channel: 77 when it is
        // stored and the factory 180 otherwise.
        const bool fiveStored = Contains(test.channels, 5);
        EXPECT_EQ(record.ChannelFive.Phase, fiveStored ? 77 : 180);
        // Block memory is never written by StoreWorking.
        EXPECT_EQ(record.FourChannel.CrossoverPanelWord, 0x224209u);
        EXPECT_EQ(record.ChannelFive.CrossoverPanelWord, 0x223149u);
        EXPECT_EQ(record.FourChannel.ReservedWord, 0x0300);
        EXPECT_EQ(record.ChannelFive.SpareDelays, factory.ChannelFive.SpareDelays);
        // Other addresses and the working copy stay as they were.
        EXPECT_EQ(model.Record(1), before.Record(1));
        EXPECT_EQ(model.Record(3), before.Record(3));
        EXPECT_EQ(model.Working, before.Working);
    }
}

// A muted channel is recorded as silent while the working copy keeps its level, so muting is not
// lost in the record and unmuting is still possible from the working copy.
TEST_F(AmpModelTest, StoreWorkingStoresMutedChannelsWithLevelZero) {
    FillWorking();
    model.AmpTable[2] = kFiveChannelAt2;
    model.CurrentAddress = 2;
    model.Working.IsMuted(2) = true;
    model.Working.IsMuted(5) = true;
    // 20 differs from both the working gain of 5 and the expected 0, so storing the remembered
    // level by mistake would show.
    model.Working.PreMute(2) = 20;

    model.StoreWorking();

    const AmpRecord& record = model.Record(2);
    EXPECT_EQ(record.Channel(1).Gain, model.Working.Channel(1).Gain);
    EXPECT_EQ(record.Channel(2).Gain, 0);
    EXPECT_EQ(record.Channel(3).Gain, model.Working.Channel(3).Gain);
    EXPECT_EQ(record.Channel(5).Gain, 0);
    // The working level is what the channel returns to; it stays.
    EXPECT_EQ(model.Working.Channel(2).Gain, 3 + 2);
    EXPECT_EQ(model.Working.Channel(5).Gain, 3 + 5);
}

TEST_F(AmpModelTest, StoreWorkingWithoutACurrentAddressStoresNothing) {
    FillWorking();
    // Puts a five-channel amplifier at address 1, so an invalid current address that fell back to
    // the first entry would find something to store.
    model.AmpTable[1] = 0x0341;
    const AmpModel before = model;
    for (int address : {0, 11}) {
        model.CurrentAddress = static_cast<std::uint8_t>(address);
        model.StoreWorking();
        EXPECT_EQ(model.Records, before.Records);
    }
}

// Record contents for LoadWorking: every channel filled, every bypass copy set, the
// crossover modes Butterworth 18 dB high-pass on, low-pass off (channel 5: Bessel 24 dB,
// both on), so the restored page state is recognisable.
void FillRecordForLoad(AmpRecord& record) {
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        FillChannel(record.Channel(channel), 10 * channel);
        record.Channel(channel).EqBypass = true;
    }
    for (int channel = 1; channel <= 4; ++channel) {
        // 0x92 is 0x80 for off, 0x10 for Butterworth and 2 for 18 dB; 0x16 has the high-pass bit
        // 0x04 and no off bit. These follow FillChannel because it writes the same two bytes.
        record.Channel(channel).LP_Mode_B1 = 0x92;
        record.Channel(channel).HP_Mode_B3 = 0x16;
    }
    record.Channel(5).LP_Mode_B1 = 0x23;
    record.Channel(5).HP_Mode_B3 = 0x27;
    record.ChannelFive.Phase = 33;
}

TEST_F(AmpModelTest, LoadWorkingLoadsTheBlocksOfTheKindAtTheAddress) {
    const KindCase loadCases[] = {
        {"five-channel", kFiveChannelAt2, true, {1, 2, 3, 4, 5}},
        {"four-channel", kFourChannelAt2, true, {1, 2, 3, 4}},
        {"two-channel", kTwoChannelAt2, true, {1, 2}},
        {"subwoofer", kSubwooferAt2, true, {5}},
        {"unknown kind", kUnknownKindAt2, true, {}},
        // The kind counts, not whether a device is open.
        {"subwoofer, no device", kSubwooferAt2, false, {5}},
    };
    // Runs each kind with and without the flag, because EQ_Status is the only field whose loading
    // depends on it.
    for (bool withEqStatus : {true, false}) {
        for (const KindCase& test : loadCases) {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(withEqStatus ? "with EQ_Status" : "without EQ_Status");
            SetUp();
            model.DeviceOpen = test.deviceOpen;
            model.AmpTable[2] = test.identity;
            FillRecordForLoad(model.Record(2));
            // LoadWorking must set this to true, and it does so for the unknown kind as well, even
            // though no channel is loaded then.
            model.Working.LastPassHp = false;
            const WorkingSettings before = model.Working;
            const auto recordsBefore = model.Records;

            model.LoadWorking(2, withEqStatus);

            const AmpRecord& record = model.Record(2);
            for (int channel = 1; channel <= kChannelCount; ++channel) {
                SCOPED_TRACE(channel);
                const ChannelSettings& loaded = model.Working.Channel(channel);
                const ChannelSettings& old = before.Channel(channel);
                if (!Contains(test.channels, channel)) {
                    EXPECT_EQ(loaded, old);
                    EXPECT_EQ(model.Working.LiveEqBypass(channel), before.EqBypass[channel - 1]);
                    continue;
                }
                const ChannelSettings& from = record.Channel(channel);
                EXPECT_EQ(loaded.Gain, from.Gain);
                EXPECT_EQ(loaded.LP_Mode_B1, from.LP_Mode_B1);
                EXPECT_EQ(loaded.LP_Mode_B2, from.LP_Mode_B2);
                EXPECT_EQ(loaded.HP_Mode_B3, from.HP_Mode_B3);
                EXPECT_EQ(loaded.HP_Mode_B4, from.HP_Mode_B4);
                EXPECT_EQ(loaded.LP_Freq_B1, from.LP_Freq_B1);
                EXPECT_EQ(loaded.HP_Freq_B3, from.HP_Freq_B3);
                // The second-stage frequencies of the working copy are not used.
                EXPECT_EQ(loaded.LP_Freq_B2, old.LP_Freq_B2);
                EXPECT_EQ(loaded.HP_Freq_B4, old.HP_Freq_B4);
                EXPECT_EQ(loaded.Tone, from.Tone);
                EXPECT_EQ(loaded.Bands, from.Bands);
                // For channel 1 the record holds 0x010A and the working copy 0x00FF, so the two
                // outcomes cannot be mistaken for each other.
                EXPECT_EQ(loaded.EQ_Status, withEqStatus ? from.EQ_Status : old.EQ_Status);
                // Channel 5's delay is skipped on loading just as on storing: the record holds
                // 110, but the working value stays 0.
                EXPECT_EQ(loaded.Delay_Time, channel == 5 ? old.Delay_Time : from.Delay_Time);
                // One stored flag feeds both the live flag and the loaded copy.
                EXPECT_TRUE(model.Working.LiveEqBypass(channel));
                EXPECT_TRUE(model.Working.LoadedEqBypass(channel));
            }
            EXPECT_EQ(model.Working.ChannelFive.Phase, Contains(test.channels, 5) ? 33 : 180);
            EXPECT_TRUE(model.Working.LastPassHp);
            EXPECT_EQ(model.Records, recordsBefore);
        }
    }
}

// The page state LoadWorking leaves is that of channel 1 when the amplifier has it,
// otherwise that of channel 5.
TEST_F(AmpModelTest, LoadWorkingRestoresTheCrossoverPageOfChannelOneOrFive) {
    struct Case {
        const char* name;
        std::uint16_t identity;
        int pageChannel;  // 0: the page state is left alone
    };
    const Case cases[] = {
        {"five-channel", kFiveChannelAt2, 1}, {"four-channel", kFourChannelAt2, 1},
        {"two-channel", kTwoChannelAt2, 1},   {"subwoofer", kSubwooferAt2, 5},
        {"unknown kind", kUnknownKindAt2, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SetUp();
        model.AmpTable[2] = test.identity;
        FillRecordForLoad(model.Record(2));
        model.Working.Crossover = CrossoverStartState();
        // The expectation is built by applying the stored modes to the same start state, so this
        // loop checks which channel is chosen. The spot checks below cover the result itself.
        CrossoverPanelState expected = CrossoverStartState();
        if (test.pageChannel != 0) {
            const ChannelSettings& c = model.Record(2).Channel(test.pageChannel);
            RestorePanelState(expected, c.LP_Mode_B1, c.HP_Mode_B3, test.pageChannel);
        }

        model.LoadWorking(2, false);

        EXPECT_EQ(model.Working.Crossover, expected);
    }
    // Spot checks of what the two restored pages look like.
    SetUp();
    model.AmpTable[2] = kFiveChannelAt2;
    FillRecordForLoad(model.Record(2));
    model.LoadWorking(2, false);
    // A reference into the model, so the checks after the second LoadWorking see the new page
    // without fetching it again.
    const CrossoverPanelState& page = model.Working.Crossover;
    EXPECT_TRUE(page.First().FamilyButterworth);
    EXPECT_TRUE(page.First().Slope18);
    EXPECT_TRUE(page.HpActive);
    EXPECT_FALSE(page.LpActive);
    EXPECT_FALSE(page.SubsonicOn) << "channel 1's page has no subsonic filter";

    // Only the identity changes. The record still holds all five channels, so the switch to
    // channel 5's Bessel page comes from the kind alone.
    model.AmpTable[2] = kSubwooferAt2;
    model.LoadWorking(2, false);
    EXPECT_TRUE(page.Second().FamilyBessel);
    EXPECT_TRUE(page.Second().Slope24);
    EXPECT_TRUE(page.SubsonicOn);
    EXPECT_TRUE(page.BesselSelected);
}

TEST_F(AmpModelTest, LoadWorkingOfAnEmptyEntryChangesNothing) {
    // The kind nibble is zero in all four, so other bits do not make an entry usable: 0x0305 has a
    // high byte and a low nibble but no kind.
    const std::uint16_t emptyEntries[] = {0x0000, 0x0305, 0x000F, 0x0100};
    for (std::uint16_t identity : emptyEntries) {
        SCOPED_TRACE(identity);
        SetUp();
        model.AmpTable[2] = identity;
        FillRecordForLoad(model.Record(2));
        model.Working.LastPassHp = false;
        const AmpModel before = model;
        model.LoadWorking(2, true);
        EXPECT_EQ(model.Working, before.Working);
    }
    // Out-of-range addresses as well.
    model.AmpTable[0] = kFiveChannelAt2;
    const WorkingSettings before = model.Working;
    for (int address : {0, 11, -3}) {
        model.LoadWorking(address, true);
        EXPECT_EQ(model.Working, before);
    }
}

TEST_F(AmpModelTest, StoreThenLoadGivesBackTheWorkingSettings) {
    FillWorking();
    model.AmpTable[2] = kFiveChannelAt2;
    model.CurrentAddress = 2;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        ChannelSettings& c = model.Working.Channel(channel);
        // Gives both stages the same valid mode, Butterworth 24 dB, in place of the filler bytes,
        // so the page can be restored from them.
        c.LP_Mode_B1 = c.LP_Mode_B2 = 0x13;
        c.HP_Mode_B3 = c.HP_Mode_B4 = 0x17;
    }
    const WorkingSettings stored = model.Working;
    model.StoreWorking();
    // Overwrites the working copy and clears the live flags, so whatever matches afterwards must
    // have come back through the record.
    PutPanelStartValues(model.Working);
    model.Working.EqBypass = {};

    model.LoadWorking(2, true);

    for (int channel = 1; channel <= kChannelCount; ++channel) {
        SCOPED_TRACE(channel);
        const ChannelSettings& c = model.Working.Channel(channel);
        const ChannelSettings& s = stored.Channel(channel);
        EXPECT_EQ(c.Gain, s.Gain);
        EXPECT_EQ(c.LP_Mode_B1, s.LP_Mode_B1);
        EXPECT_EQ(c.HP_Mode_B3, s.HP_Mode_B3);
        EXPECT_EQ(c.LP_Freq_B1, s.LP_Freq_B1);
        EXPECT_EQ(c.HP_Freq_B3, s.HP_Freq_B3);
        EXPECT_EQ(c.Tone, s.Tone);
        EXPECT_EQ(c.Bands, s.Bands);
        EXPECT_EQ(c.EQ_Status, s.EQ_Status);
        EXPECT_TRUE(model.Working.LiveEqBypass(channel));
    }
    EXPECT_EQ(model.Working.ChannelFive.Phase, 77);
}

// Any non-zero word counts, even 0x0001, whose kind nibble is zero and which LoadWorking would
// treat as empty.
TEST_F(AmpModelTest, CountFoundCountsAnsweringAddressesOneToTen) {
    struct Case {
        std::vector<std::pair<int, std::uint16_t>> entries;
        int expected;
    };
    const Case cases[] = {
        {{}, 0},
        {{{0, 0x0140}}, 0},  // index 0 is not an address
        {{{1, 0x0341}}, 1},
        {{{1, 0x0341}, {10, 0x007A}, {5, 0x0001}}, 3},  // any non-zero entry counts
        {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}, 10},
    };
    for (const Case& test : cases) {
        AmpModel fresh;
        for (auto [address, identity] : test.entries) {
            fresh.AmpTable[address] = identity;
        }
        EXPECT_EQ(fresh.CountFound(), test.expected);
    }
}

TEST_F(AmpModelTest, KindOfAndChannelsForKindFollowTheIdentity) {
    struct Case {
        std::uint16_t identity;
        AmpKind kind;
        // Bit n - 1 stands for channel n: 0x0F is channels 1 to 4 and 0x10 is channel 5 alone.
        std::uint8_t available;
        std::uint8_t channelMask;
    };
    const Case cases[] = {
        {0x0343, AmpKind::FiveChannel, 0x1F, 0x03},
        {0x0353, AmpKind::FourChannel, 0x0F, 0x03},
        {0x0163, AmpKind::TwoChannel, 0x03, 0x03},
        {0x0073, AmpKind::Subwoofer, 0x10, 0x10},
        {0x0333, static_cast<AmpKind>(0x30), 0x1F, 0x03},
        {0x00F3, static_cast<AmpKind>(0xF0), 0x1F, 0x03},
        {0x0000, AmpKind::None, 0x1F, 0x03},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.identity);
        model.AmpTable[3] = test.identity;
        // No case expects 0x1F, so a mask that the calls failed to set would show.
        model.ChannelMask = 0x1F;
        EXPECT_EQ(model.KindOf(3), test.kind);
        EXPECT_EQ(model.ChannelsForKind(3), test.available);
        EXPECT_EQ(model.ChannelMask, test.channelMask);
    }
    EXPECT_EQ(model.KindOf(11), AmpKind::None);
    EXPECT_EQ(model.KindOf(-1), AmpKind::None);
}

}  // namespace
}  // namespace orvan
