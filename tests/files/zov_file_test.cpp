/*
 * Checks how amplifier settings travel between an AmpModel and a .zov text file, using real files
 * in a scratch folder. MakeModel builds a model with chosen amplifiers, a helper fills its records
 * with marker or distinctive values, and the test then reads or saves a file and compares the
 * records or the raw text. The tests go from the rule for a single key, through whole files where
 * the amplifier kind decides which channels are taken, to saving, including what a save must keep
 * and what a failed one must leave alone. A save first stores the working settings into the
 * current record, so tests that edit a record directly use an address that is not current.
 */
#include "files/zov_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/working_settings.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Helpers

// A fresh folder per test, removed afterwards.
class ScratchFolder {
  public:
    // Must run while a test is running, since current_test_info() is null otherwise; a fixture
    // member meets this because gtest sets the current test before it builds the fixture.
    ScratchFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Names of parameterized tests contain slashes, which would become nested folders.
        // ZovKeys/ZovReadKeyTest and StoresTheRuleOfItsFamily/0 end up in the single name
        // ZovKeys_ZovReadKeyTest_StoresTheRuleOfItsFamily_0.
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        path_ = fs::path(::testing::TempDir()) / ("zov_" + std::to_string(getpid()) + "_" + name);
        // A run that was killed leaves its folder behind, and process ids come round again, so
        // leftovers go first. Removing a path that does not exist is no error.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Binary mode keeps CR and LF as they are in the file, which the byte-for-byte comparisons need. A
// file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier contents. The temporary stream closes at the end of the statement, so the
// text is in the file before the caller goes on to read it.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Splits at LF and drops one CR before it, so both line endings give the same lines. Blank lines
// stay as empty strings, but a final line break adds no extra line. Tests that care about the
// endings look at the raw text instead.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The model as start-up leaves it: factory records, the panel start values, the given
// amplifiers found, the lowest one current and loaded into the working settings.
AmpModel MakeModel(const std::vector<std::pair<int, std::uint16_t>>& amplifiers) {
    AmpModel model;
    for (int address = 1; address <= kAddressCount; ++address) {
        model.ResetRecord(address);
    }
    PutPanelStartValues(model.Working);
    for (const auto& [address, identity] : amplifiers) {
        model.AmpTable[address] = identity;
        // Identity 0 stands for an address where nothing answered: no bit in the mask.
        if (const int found = identity & kIdentityAddressNibble; found != 0) {
            // The bit comes from the low digit of the identity and not from the table index:
            // 0x0343 has address digit 3 and sets bit 2, which is 0x004.
            model.AddressMask |= 1u << (found - 1);
        }
        // Address 0 means that none has been chosen yet. The order of the list does not matter,
        // and an entry with identity 0 can become the current one too.
        if (model.CurrentAddress == 0 || address < model.CurrentAddress) {
            model.CurrentAddress = static_cast<std::uint8_t>(address);
        }
    }
    model.DeviceOpen = true;
    // Comes after the records are reset and the current address is chosen, because it copies that
    // record into the working settings. A later save stores them back, so a direct edit of the
    // current record made after this point would be overwritten by the save.
    model.LoadWorking(model.CurrentAddress, false);
    return model;
}

// Every field a file holds set to `value`, in every channel of the record.
void FillFileFields(AmpRecord& record, std::uint8_t value) {
    for (int c = 1; c <= kChannelCount; ++c) {
        ChannelSettings& ch = record.Channel(c);
        ch.Gain = ch.LP_Mode_B1 = ch.LP_Mode_B2 = ch.HP_Mode_B3 = ch.HP_Mode_B4 = value;
        ch.LP_Freq_B1 = ch.LP_Freq_B2 = ch.HP_Freq_B3 = ch.HP_Freq_B4 = value;
        // Channel 5 has these fields in memory though a file has no keys for them. Filling them as
        // well lets a test see that reading leaves them alone.
        ch.Delay_Time = ch.Tone.Bass_Gain = ch.Tone.Treble_Gain = value;
        ch.Tone.Bass_Freq = ch.Tone.Treble_Freq = value;
        ch.EQ_Status = value;
        for (EqBand& band : ch.Bands) {
            band = EqBand{value, value, value};
        }
    }
    record.ChannelFive.Phase = value;
}

// In-range values, different from every default and from each other across fields,
// channels and bands, so that a value landing in the wrong field shows.
void MakeDistinctive(AmpRecord& record) {
    // The values must lie inside the ranges that reading accepts, or they would come back as
    // replacements and the round trip would fail. The tightest limits are those of channel 5,
    // whose frequencies end at 500; the highest crossover frequency here is 330 + 5 = 335.
    for (int c = 1; c <= kChannelCount; ++c) {
        ChannelSettings& ch = record.Channel(c);
        ch.Gain = static_cast<std::uint8_t>(c);
        ch.LP_Freq_B1 = static_cast<std::uint16_t>(300 + c);
        ch.LP_Freq_B2 = static_cast<std::uint16_t>(310 + c);
        // A mode is read as a plain byte with no range check, so these need not be meaningful
        // modes; the largest, 0xF0 + 5 = 0xF5, still fits.
        ch.LP_Mode_B1 = static_cast<std::uint8_t>(0x10 + c);
        ch.LP_Mode_B2 = static_cast<std::uint8_t>(0x20 + c);
        ch.HP_Freq_B3 = static_cast<std::uint16_t>(320 + c);
        ch.HP_Freq_B4 = static_cast<std::uint16_t>(330 + c);
        ch.HP_Mode_B3 = static_cast<std::uint8_t>(0x30 + c);
        ch.HP_Mode_B4 = static_cast<std::uint8_t>(0xF0 + c);
        ch.EQ_Status = static_cast<std::uint16_t>(0x1230 + c);
        for (int b = 1; b <= kEqBandCount; ++b) {
            // For band 8 of channel 5 this gives frequency 485, Q 185 and gain 13, under the
            // limits of 500, 250 and 36.
            ch.Band(b) = EqBand{static_cast<std::uint16_t>(400 + 10 * b + c),
                                static_cast<std::uint8_t>(100 + 10 * b + c),
                                static_cast<std::uint8_t>(b + c)};
        }
        if (c != 5) {  // channel 5 keeps no delay or tone in a file
            // Channel 4 gets 134, just under the highest accepted delay of 135.
            ch.Delay_Time = static_cast<std::uint8_t>(130 + c);
            ch.Tone = ToneSettings{
                static_cast<std::uint16_t>(19000 + c), static_cast<std::uint8_t>(5 + c),
                static_cast<std::uint16_t>(18000 + c), static_cast<std::uint8_t>(10 + c)};
        }
    }
    // Differs from both 0, which a missing key gives, and 180, the factory value, so neither can
    // pass for a phase that was read.
    record.ChannelFive.Phase = 91;
}

// ---------------------------------------------------------------------------------------
// Reading one key: conversion, range, replacement, default

// Ctrl-Z, the end-of-file mark of DOS.
const std::string kCtrlZ = "\x1a";

using Getter = unsigned (*)(const AmpRecord&);

// One key with its text and the number that must end up in the record. A missing key and a value
// out of range are separate cases, because their results can differ: Gain_CH1 becomes 30 when
// absent but 15 when it is 31.
struct ReadCase {
    const char* name;
    const char* key;
    std::optional<std::string> value;  // nullopt: the key is not in the section
    // A plain function pointer, so the lambdas in the table must not capture anything. It returns
    // unsigned so that byte and word fields compare in the same way.
    Getter field;
    unsigned expected;
};

// gtest finds this through the namespace of the type and shows the case name in its messages;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class ZovReadKeyTest : public ::testing::TestWithParam<ReadCase> {};

// The section holds just the key under test; the record's fields all hold 77 before.
TEST_P(ZovReadKeyTest, StoresTheRuleOfItsFamily) {
    const ReadCase& c = GetParam();
    ScratchFolder folder;
    const fs::path file = folder.Path() / "one.zov";
    // The extra key keeps the section present and filled when the key under test is left out, so
    // that case tests a missing key and not a missing section.
    WriteText(file, "[AMP-3]\r\nOther=1\r\n" +
                        (c.value ? std::string(c.key) + "=" + *c.value + "\r\n" : std::string()));
    // 0x0343 is a five-channel amplifier at address 3. Without an identity in the table the
    // section would not be read at all, and with this kind the keys of all five channels are.
    AmpModel model = MakeModel({{3, 0x0343}});
    // No case expects 77, so a field that the read failed to store cannot pass by chance.
    FillFileFields(model.Record(3), 77);

    ReadAmpSection(model, 3, file);

    EXPECT_EQ(c.field(model.Record(3)), c.expected);
}

unsigned Gain1(const AmpRecord& r) {
    return r.Channel(1).Gain;
}
unsigned Gain5(const AmpRecord& r) {
    return r.Channel(5).Gain;
}

// The number is the run of decimal digits at the start, after an optional sign; text without one
// counts as 0, which is a valid gain. Ranged fields then swap a value outside their limits for a
// fixed one: a gain of -1 becomes 15. Modes and EQ_Status have no range and keep their low bits:
// 385 is 256 + 129 and gives mode 129, 65791 is 65536 + 255 and gives status 255, and -2 gives
// 65534. The digits of 0x1FF end at the x, so it reads as 0.
INSTANTIATE_TEST_SUITE_P(
    ZovKeys, ZovReadKeyTest,
    ::testing::Values(
        ReadCase{"GainTop", "Gain_CH1", "30", Gain1, 30},
        ReadCase{"GainAboveRange", "Gain_CH1", "31", Gain1, 15},
        ReadCase{"GainNegative", "Gain_CH1", "-1", Gain1, 15},
        ReadCase{"GainText", "Gain_CH1", "abc", Gain1, 0},
        ReadCase{"GainEmpty", "Gain_CH1", "", Gain1, 0},
        ReadCase{"GainMissing", "Gain_CH1", std::nullopt, Gain1, 30},
        ReadCase{"GainDigitsThenText", "Gain_CH1", "12dB", Gain1, 12},
        ReadCase{"GainPlusSign", "Gain_CH1", "+7", Gain1, 7},
        // A Ctrl-Z around the value is a blank, as on Windows; inside it ends the digits.
        ReadCase{"GainAfterCtrlZ", "Gain_CH1", kCtrlZ + "5", Gain1, 5},
        ReadCase{"GainBeforeCtrlZ", "Gain_CH1", "5" + kCtrlZ, Gain1, 5},
        ReadCase{"GainAroundCtrlZ", "Gain_CH1", "1" + kCtrlZ + "5", Gain1, 1},
        // 2^32 + 5 must not wrap round to 5.
        ReadCase{"GainHuge", "Gain_CH1", "4294967301", Gain1, 15},
        ReadCase{"GainCh5AboveRange", "Gain_CH5", "31", Gain5, 15},
        ReadCase{"LpFreqBelowRange", "LP_Freq_B1_CH1", "19",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(1).LP_Freq_B1; }, 20000},
        ReadCase{"LpFreqMissing", "LP_Freq_B2_CH3", std::nullopt,
                 [](const AmpRecord& r) -> unsigned { return r.Channel(3).LP_Freq_B2; }, 200},
        ReadCase{"HpFreqAboveRange", "HP_Freq_B3_CH1", "20001",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(1).HP_Freq_B3; }, 20},
        ReadCase{"HpFreqMissing", "HP_Freq_B4_CH2", std::nullopt,
                 [](const AmpRecord& r) -> unsigned { return r.Channel(2).HP_Freq_B4; }, 100},
        ReadCase{"BassFreqZero", "Bass_Freq_CH2", "0",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(2).Tone.Bass_Freq; }, 1000},
        ReadCase{"TrebleFreqTop", "Treble_Freq_CH4", "20000",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(4).Tone.Treble_Freq; },
                 20000},
        ReadCase{"Ch5LpFreqAboveRange", "LP_Freq_B1_CH5", "501",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(5).LP_Freq_B1; }, 500},
        ReadCase{"Ch5LpFreqMissing", "LP_Freq_B2_CH5", std::nullopt,
                 [](const AmpRecord& r) -> unsigned { return r.Channel(5).LP_Freq_B2; }, 500},
        ReadCase{"Ch5HpFreqAboveRange", "HP_Freq_B4_CH5", "501",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(5).HP_Freq_B4; }, 20},
        ReadCase{"Ch5EqFreqBelowRange", "EQ_Freq_B3_CH5", "10",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(5).Band(3).EQ_Freq; }, 80},
        ReadCase{"Ch5EqFreqTop", "EQ_Freq_B1_CH5", "500",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(5).Band(1).EQ_Freq; }, 500},
        ReadCase{"EqFreqTop", "EQ_Freq_B8_CH4", "20000",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(4).Band(8).EQ_Freq; },
                 20000},
        ReadCase{"EqFreqAboveRange", "EQ_Freq_B8_CH4", "20001",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(4).Band(8).EQ_Freq; }, 4800},
        ReadCase{"EqFreqMissing", "EQ_Freq_B2_CH1", std::nullopt,
                 [](const AmpRecord& r) -> unsigned { return r.Channel(1).Band(2).EQ_Freq; }, 100},
        ReadCase{"DelayAboveRange", "Delay_Time_CH3", "136",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(3).Delay_Time; }, 0},
        ReadCase{"DelayTop", "Delay_Time_CH3", "135",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(3).Delay_Time; }, 135},
        ReadCase{"BassGainAboveRange", "Bass_Gain_CH1", "25",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(1).Tone.Bass_Gain; }, 16},
        ReadCase{"TrebleGainTop", "Treble_Gain_CH4", "24",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(4).Tone.Treble_Gain; }, 24},
        ReadCase{"EqGainAboveRange", "EQ_Gain_B1_CH1", "37",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(1).Band(1).EQ_Gain; }, 30},
        ReadCase{"Ch5EqGainTop", "EQ_Gain_B8_CH5", "36",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(5).Band(8).EQ_Gain; }, 36},
        ReadCase{"EqQAboveRange", "EQ_Q_B2_CH2", "251",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(2).Band(2).EQ_Q; }, 0},
        ReadCase{"EqQTop", "EQ_Q_B2_CH2", "250",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(2).Band(2).EQ_Q; }, 250},
        ReadCase{"PhaseAboveRange", "Phase_CH5", "181",
                 [](const AmpRecord& r) -> unsigned { return r.ChannelFive.Phase; }, 180},
        ReadCase{"PhaseMissing", "Phase_CH5", std::nullopt,
                 [](const AmpRecord& r) -> unsigned { return r.ChannelFive.Phase; }, 0},
        ReadCase{"ModeLowByte", "LP_Mode_B1_CH1", "385",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(1).LP_Mode_B1; }, 129},
        ReadCase{"ModeNegative", "LP_Mode_B1_CH1", "-1",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(1).LP_Mode_B1; }, 255},
        ReadCase{"ModeHexIsNotRead", "HP_Mode_B4_CH1", "0x1FF",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(1).HP_Mode_B4; }, 0},
        ReadCase{"ModeB2Missing", "LP_Mode_B2_CH2", std::nullopt,
                 [](const AmpRecord& r) -> unsigned { return r.Channel(2).LP_Mode_B2; }, 129},
        ReadCase{"HpModeMissing", "HP_Mode_B4_CH4", std::nullopt,
                 [](const AmpRecord& r) -> unsigned { return r.Channel(4).HP_Mode_B4; }, 133},
        ReadCase{"Ch5HpModeB1IsStageThree", "HP_Mode_B1_CH5", "511",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(5).HP_Mode_B3; }, 255},
        ReadCase{"Ch5HpModeB2IsStageFour", "HP_Mode_B2_CH5", "6",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(5).HP_Mode_B4; }, 6},
        ReadCase{"Ch5LpModeMissing", "LP_Mode_B1_CH5", std::nullopt,
                 [](const AmpRecord& r) -> unsigned { return r.Channel(5).LP_Mode_B1; }, 3},
        ReadCase{"StatusLowWord", "EQ_Status_CH1", "65791",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(1).EQ_Status; }, 255},
        ReadCase{"StatusNegative", "EQ_Status_CH1", "-2",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(1).EQ_Status; }, 65534},
        // Saturates at the int maximum (low word 0xFFFF) instead of wrapping (0xE7FF).
        ReadCase{"StatusHuge", "EQ_Status_CH2", "99999999999",
                 [](const AmpRecord& r) -> unsigned { return r.Channel(2).EQ_Status; }, 65535},
        ReadCase{"Ch5StatusMissing", "EQ_Status_CH5", std::nullopt,
                 [](const AmpRecord& r) -> unsigned { return r.Channel(5).EQ_Status; }, 1023}));

// ---------------------------------------------------------------------------------------
// Reading a whole file: defaults of a missing file, and the kind deciding what is read

// Reading defaults of every file field, for channels 1..4 and for channel 5. Fields a
// file does not hold keep `untouched`.
ChannelSettings ReadingDefaults(int channel, std::uint8_t untouched) {
    // These are the values for keys missing from a file, not the factory values that ResetRecord
    // sets, and the two must not be mixed up. LP_Mode_B2 of channel 1, for example, reads as 129
    // when missing, while a factory record holds 0.
    const bool five = channel == 5;
    ChannelSettings ch;
    ch.Gain = 30;
    ch.LP_Freq_B1 = ch.LP_Freq_B2 = five ? 500 : 200;
    ch.LP_Mode_B1 = ch.LP_Mode_B2 = five ? 3 : 129;
    ch.HP_Freq_B3 = ch.HP_Freq_B4 = five ? 20 : 100;
    ch.HP_Mode_B3 = ch.HP_Mode_B4 = five ? 7 : 133;
    // The file has no delay or tone for channel 5, so the caller passes in what the record held
    // before the read.
    ch.Delay_Time = five ? untouched : 0;
    ch.Tone = five ? ToneSettings{untouched, untouched, untouched, untouched}
                   : ToneSettings{1000, 16, 1000, 16};
    // Channel 5 has its own list because its frequencies end at 500, while those of the other
    // channels run up to 20000.
    const std::vector<std::uint16_t> freqs =
        five ? std::vector<std::uint16_t>{20, 40, 80, 120, 160, 200, 250, 500}
             : std::vector<std::uint16_t>{50, 100, 250, 500, 800, 1200, 2400, 4800};
    for (int b = 1; b <= kEqBandCount; ++b) {
        // Bands count from 1 and the list from 0. The order in an EqBand is frequency, Q, gain, so
        // band 1 of channel 1 is expected as 50, 0, 30.
        ch.Band(b) = EqBand{freqs[b - 1], 0, 30};
    }
    ch.EQ_Status = five ? 1023 : 255;
    return ch;
}

class ZovReadFileTest : public ::testing::Test {
  protected:
    // As a fixture member it is built before the test body and removed after it, also when an
    // ASSERT leaves the body early.
    ScratchFolder folder_;
};

TEST_F(ZovReadFileTest, MissingFileGivesEveryPresentChannelItsDefaults) {
    // The last hex digit of an identity repeats its address, and the digit before it tells the
    // kinds apart here: 4 five-channel, 6 two-channel, 7 subwoofer, and 8 a kind the program does
    // not know.
    AmpModel model = MakeModel({{1, 0x0141}, {2, 0x0162}, {4, 0x0074}, {6, 0x0386}});
    for (AmpRecord& record : model.Records) {
        // None of the reading defaults is 77, so a field that still holds it was not read.
        FillFileFields(record, 77);
    }
    // Taken after the fill, so channels that must not be read are compared with the 77s and not
    // with factory values.
    const AmpModel before = model;

    // A file that does not exist is not an error: it reads as if all its keys were missing, so
    // present channels lose their 77s to the defaults.
    ReadSettingsFile(model, folder_.Path() / "absent.zov");

    // Five-channel at 1 (all), two-channel at 2 (CH1-2), subwoofer at 4 (CH5); address 6
    // has an unknown kind and the others no amplifier: nothing read there.
    const std::vector<std::pair<int, std::vector<int>>> read = {
        {1, {1, 2, 3, 4, 5}}, {2, {1, 2}}, {4, {5}}};
    for (int address = 1; address <= kAddressCount; ++address) {
        SCOPED_TRACE("address " + std::to_string(address));
        // Stays empty for an address that is not in the list, which makes all five of its channels
        // expect their old values.
        std::vector<int> channels;
        for (const auto& [a, list] : read) {
            if (a == address) {
                channels = list;
            }
        }
        for (int c = 1; c <= kChannelCount; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            const bool isRead = std::find(channels.begin(), channels.end(), c) != channels.end();
            EXPECT_EQ(model.Record(address).Channel(c),
                      isRead ? ReadingDefaults(c, 77) : before.Record(address).Channel(c));
        }
        // The phase is not part of ChannelSettings, so the comparison above does not cover it. It
        // is read together with channel 5, which here means the amplifiers at 1 and 4.
        const bool fiveRead = address == 1 || address == 4;
        EXPECT_EQ(model.Record(address).ChannelFive.Phase, fiveRead ? 0u : 77u);
    }
}

TEST_F(ZovReadFileTest, AddressOutsideTheTableReadsNothing) {
    const fs::path file = folder_.Path() / "x.zov";
    // Both sections exist with a usable gain, so a reader that merely built the section name from
    // the address would find something to store.
    WriteText(file, "[AMP-0]\nGain_CH1=3\n[AMP-11]\nGain_CH1=3\n");
    AmpModel model = MakeModel({{1, 0x0141}});
    // Gives table entry 0 an identity of the five-channel form, so that the read has to stop
    // because of the address and not because no amplifier is there.
    model.AmpTable[0] = 0x0140;
    const AmpModel before = model;

    ReadAmpSection(model, 0, file);
    ReadAmpSection(model, 11, file);
    // Covers the overload that takes a loaded document, with an address that would index in front
    // of the table.
    ReadAmpSection(model, -1, ProfileDocument::Load(file));

    EXPECT_EQ(model.Records, before.Records);
}

// The two identities can differ because a save writes the whole section for any kind; the kind in
// the table at reading time decides which channels are taken.
struct KindCase {
    const char* name;
    std::uint16_t savedIdentity;  // at address 3 when the file is written
    std::uint16_t readIdentity;   // at address 3 when it is read
    std::vector<int> channels;    // channels taken from the file
};

void PrintTo(const KindCase& c, std::ostream* out) {
    *out << c.name;
}

class ZovRoundTripTest : public ::testing::TestWithParam<KindCase> {
  protected:
    ScratchFolder folder_;
};

// Address 1 is current (a factory five-channel), so storing the working settings does
// not touch address 3, whose every field holds its own value.
TEST_P(ZovRoundTripTest, ReadsBackTheChannelsOfTheKind) {
    const KindCase& c = GetParam();
    const fs::path file = folder_.Path() / "round.zov";
    AmpModel source = MakeModel({{1, 0x0341}, {3, c.savedIdentity}});
    MakeDistinctive(source.Record(3));
    // Has to stop the test on failure: without a file the read below would fill in defaults, and
    // the mismatches would hide the real cause.
    ASSERT_TRUE(SaveSettingsFile(source, file));

    // Starts from factory records, so channels that the kind leaves out must still show factory
    // values after the read.
    AmpModel target = MakeModel({{1, 0x0341}, {3, c.readIdentity}});
    // A file has no key for this flag, so it must still be set afterwards, even for kinds that
    // take channel 1 from the file.
    target.Record(3).FourChannel.Channels[0].EqBypass = true;
    const AmpModel before = target;
    ReadSettingsFile(target, file);

    const AmpRecord& got = target.Record(3);
    for (int ch = 1; ch <= kChannelCount; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        // Starts as the channel was before the read. A channel of the kind then takes the saved
        // values, after which the fields that no file holds are put back.
        ChannelSettings expected = before.Record(3).Channel(ch);
        if (std::find(c.channels.begin(), c.channels.end(), ch) != c.channels.end()) {
            expected = source.Record(3).Channel(ch);
            expected.EqBypass = before.Record(3).Channel(ch).EqBypass;  // not in a file
            if (ch == 5) {  // nor are the delay and tone of channel 5
                expected.Tone = before.Record(3).Channel(5).Tone;
                expected.Delay_Time = before.Record(3).Channel(5).Delay_Time;
            }
        }
        EXPECT_EQ(got.Channel(ch), expected);
    }
    const bool five = std::find(c.channels.begin(), c.channels.end(), 5) != c.channels.end();
    // The phase goes with channel 5: 91 from MakeDistinctive if that channel is read, otherwise
    // the value the target had.
    EXPECT_EQ(got.ChannelFive.Phase, five ? 91 : before.Record(3).ChannelFive.Phase);
    // Address 1 comes back as it was saved; the rest of the record is not in the file.
    EXPECT_EQ(target.Record(1), source.Record(1));
    EXPECT_EQ(got.FourChannel.ReservedWord, before.Record(3).FourChannel.ReservedWord);
    // Reading may change the modes of channel 5 but must not work out the panel word anew from
    // them.
    EXPECT_EQ(got.ChannelFive.CrossoverPanelWord, before.Record(3).ChannelFive.CrossoverPanelWord);
}

// Two cases read a five-channel file with a smaller kind and must leave the other channels alone.
// The last two, no amplifier and a kind that is not known, take nothing although the file has the
// full section.
INSTANTIATE_TEST_SUITE_P(
    ZovKinds, ZovRoundTripTest,
    ::testing::Values(KindCase{"FiveChannel", 0x0343, 0x0343, {1, 2, 3, 4, 5}},
                      KindCase{"FourChannel", 0x0353, 0x0353, {1, 2, 3, 4}},
                      KindCase{"TwoChannel", 0x0163, 0x0163, {1, 2}},
                      KindCase{"Subwoofer", 0x0073, 0x0073, {5}},
                      KindCase{"FiveChannelFileReadByFourChannel", 0x0343, 0x0353, {1, 2, 3, 4}},
                      KindCase{"FiveChannelFileReadBySubwoofer", 0x0343, 0x0073, {5}},
                      KindCase{"NoAmplifierWhenRead", 0x0343, 0x0000, {}},
                      KindCase{"UnknownKind", 0x0343, 0x0383, {}}));

// ---------------------------------------------------------------------------------------
// Writing

class ZovSaveTest : public ::testing::Test {
  protected:
    ScratchFolder folder_;
};

// The key names of an "AMP-n" section in file order, row by row.
std::vector<std::string> ExpectedSectionKeys() {
    // Builds 192 names: Device Info, 156 for channels 1 to 4 and 35 for channel 5. The caller
    // checks the total against kAmpSectionKeyCount.
    std::vector<std::string> keys = {"Device Info"};
    // The channel is the outer loop, so the stems passed in one call stay together: LP_Freq_B1 to
    // LP_Mode_B2 of channel 1 come before those of channel 2.
    auto eachOfFour = [&keys](const std::vector<std::string>& stems) {
        for (int ch = 1; ch <= 4; ++ch) {
            for (const std::string& stem : stems) {
                keys.push_back(stem + "_CH" + std::to_string(ch));
            }
        }
    };
    std::vector<std::string> eq;
    // Gives 24 stems per channel: the gains of bands 1 to 8, then the frequencies, then the Q
    // values.
    for (const char* family : {"EQ_Gain_B", "EQ_Freq_B", "EQ_Q_B"}) {
        for (int b = 1; b <= 8; ++b) {
            eq.push_back(family + std::to_string(b));
        }
    }
    eachOfFour({"Gain"});
    eachOfFour({"LP_Freq_B1", "LP_Freq_B2", "LP_Mode_B1", "LP_Mode_B2"});
    eachOfFour({"HP_Freq_B3", "HP_Freq_B4", "HP_Mode_B3", "HP_Mode_B4"});
    // One call per stem, unlike the crossover rows above, so Delay_Time of all four channels comes
    // before the first Bass_Freq.
    for (const char* row : {"Delay_Time", "Bass_Freq", "Bass_Gain", "Treble_Gain", "Treble_Freq"}) {
        eachOfFour({row});
    }
    eachOfFour(eq);
    eachOfFour({"EQ_Status"});
    // Channel 5 names its high-pass modes B1 and B2 although its high-pass frequencies are B3 and
    // B4. These are the same stages three and four, as the reading cases show.
    std::vector<std::string> five = {"Gain",       "LP_Freq_B1", "LP_Freq_B2", "LP_Mode_B1",
                                     "LP_Mode_B2", "HP_Freq_B3", "HP_Freq_B4", "HP_Mode_B1",
                                     "HP_Mode_B2", "Phase"};
    five.insert(five.end(), eq.begin(), eq.end());
    five.push_back("EQ_Status");
    for (const std::string& stem : five) {
        keys.push_back(stem + "_CH5");
    }
    return keys;
}

// Sections of a file in order, each with its "key=value" lines.
std::vector<std::pair<std::string, std::vector<std::string>>> Sections(const std::string& text) {
    // Lines before the first header are dropped. Within a section, comments, blank lines and keys
    // without a value are kept as they stand, so a caller sees them too.
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    for (const std::string& line : Lines(text)) {
        if (!line.empty() && line.front() == '[') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
        } else if (!sections.empty()) {
            sections.back().second.push_back(line);
        }
    }
    return sections;
}

TEST_F(ZovSaveTest, FreshFileHoldsEverySectionAndKeyInOrder) {
    const fs::path file = folder_.Path() / "fresh.zov";
    AmpModel model = MakeModel({{1, 0x0341}, {4, 0x0074}});
    ASSERT_TRUE(SaveSettingsFile(model, file));
    const std::string text = ReadText(file);

    // Amplifiers at 1 and 4 set bits 0 and 3, so AMP Found is 1 + 8 = 9, and 833 is the identity
    // 0x0341 in decimal. AMP Select is the current address, the lowest one found.
    const std::vector<std::string> head = {"[System]",
                                           "AMP Found=9",
                                           "AMP Select=1",
                                           "AMP Total=2",
                                           "[AMP-1]",
                                           "Device Info=833",
                                           "Gain_CH1=30",
                                           "Gain_CH2=30",
                                           "Gain_CH3=30",
                                           "Gain_CH4=30",
                                           "LP_Freq_B1_CH1=200",
                                           "LP_Freq_B2_CH1=200",
                                           "LP_Mode_B1_CH1=129",
                                           "LP_Mode_B2_CH1=0",
                                           "LP_Freq_B1_CH2=200"};
    const std::vector<std::string> lines = Lines(text);
    // Stops here if the file is too short, since the next line would otherwise copy past the end
    // of the list.
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    // Lines has removed the CRs, so the line ending is checked on the raw text.
    EXPECT_EQ(text.substr(0, 10), "[System]\r\n");

    const auto sections = Sections(text);
    // System and ten addresses. The loop below relies on this count, and on System being first,
    // when it uses the address as the index.
    ASSERT_EQ(sections.size(), 11u);
    EXPECT_EQ(sections[0].first, "System");
    const std::vector<std::string> expectedKeys = ExpectedSectionKeys();
    ASSERT_EQ(expectedKeys.size(), kAmpSectionKeyCount);
    for (int address = 1; address <= kAddressCount; ++address) {
        SCOPED_TRACE("address " + std::to_string(address));
        const auto& [name, body] = sections[address];
        EXPECT_EQ(name, "AMP-" + std::to_string(address));
        std::vector<std::string> keys;
        for (const std::string& line : body) {
            // A line without an equals sign gives npos, and npos + 1 wraps to 0, so the whole line
            // is taken as the value and a bare key name fails the decimal check.
            const std::size_t eq = line.find('=');
            const std::string value = line.substr(eq + 1);
            keys.push_back(line.substr(0, eq));
            // Plain unsigned decimal, no sign, blanks or leading zeros.
            EXPECT_TRUE(value == "0" ||
                        (value.find_first_not_of("0123456789") == std::string::npos &&
                         value.size() <= 5 && value[0] != '0'))
                << line;
        }
        EXPECT_EQ(keys, expectedKeys);
    }
    // An empty address still gets its whole section, with "Device Info" 0; the factory
    // values of a record show through.
    EXPECT_EQ(sections[7].second[0], "Device Info=0");
    EXPECT_EQ(sections[4].second[0], "Device Info=116");
    // The amplifier at 4 is a subwoofer, yet its section holds channels 2 and 4 as well. The
    // numbers are factory ones and differ from the reading defaults in places: phase 180 and not
    // 0, Q 35 and not 0.
    const auto& amp4 = sections[4].second;
    EXPECT_NE(std::find(amp4.begin(), amp4.end(), "Phase_CH5=180"), amp4.end());
    EXPECT_NE(std::find(amp4.begin(), amp4.end(), "EQ_Status_CH5=1023"), amp4.end());
    EXPECT_NE(std::find(amp4.begin(), amp4.end(), "EQ_Freq_B8_CH4=16000"), amp4.end());
    EXPECT_NE(std::find(amp4.begin(), amp4.end(), "EQ_Q_B3_CH2=35"), amp4.end());
}

TEST_F(ZovSaveTest, WritesUnsignedValuesOfTheWholeField) {
    const fs::path file = folder_.Path() / "wide.zov";
    // 0xFFFA has every bit set that the address digit 10 allows, apart from those of the digit
    // itself, and must come out as 65530 and not as a negative number.
    AmpModel model = MakeModel({{1, 0x0341}, {10, 0xFFFA}});
    // Replaces the mask from MakeModel, which had just bits 0 and 9, with all ten addresses: 1023.
    model.AddressMask = 0x3FF;
    ChannelSettings& ch = model.Record(10).Channel(3);
    ch.EQ_Status = 0xFFFF;
    ch.HP_Mode_B4 = 0xFF;
    // Far above the limit of 500 for this channel. Saving writes a field as it stands; the range
    // rule belongs to reading.
    model.Record(10).Channel(5).LP_Freq_B2 = 65535;

    ASSERT_TRUE(SaveSettingsFile(model, file));

    const auto sections = Sections(ReadText(file));
    auto has = [](const std::vector<std::string>& body, const std::string& line) {
        return std::find(body.begin(), body.end(), line) != body.end();
    };
    EXPECT_TRUE(has(sections[0].second, "AMP Found=1023"));
    EXPECT_TRUE(has(sections[10].second, "Device Info=65530"));
    EXPECT_TRUE(has(sections[10].second, "EQ_Status_CH3=65535"));
    EXPECT_TRUE(has(sections[10].second, "HP_Mode_B4_CH3=255"));
    EXPECT_TRUE(has(sections[10].second, "LP_Freq_B2_CH5=65535"));
}

TEST_F(ZovSaveTest, StoresTheWorkingSettingsFirst) {
    const fs::path file = folder_.Path() / "working.zov";
    // With one amplifier, address 2 is the current one, and the edits below touch its working copy
    // while the record keeps its factory values until the save.
    AmpModel model = MakeModel({{2, 0x0342}});
    model.Working.Channel(1).Gain = 7;
    model.Working.IsMuted(2) = true;  // a muted channel is stored with level 0
    model.Working.Channel(5).Band(4).EQ_Q = 123;

    ASSERT_TRUE(SaveSettingsFile(model, file));

    // The stored values must reach the record in memory as well as the file.
    EXPECT_EQ(model.Record(2).Channel(1).Gain, 7);
    EXPECT_EQ(model.Record(2).Channel(2).Gain, 0);
    const ProfileDocument saved = ProfileDocument::Load(file);
    EXPECT_EQ(saved.Get("AMP-2", "Gain_CH1", ""), "7");
    EXPECT_EQ(saved.Get("AMP-2", "Gain_CH2", ""), "0");
    EXPECT_EQ(saved.Get("AMP-2", "EQ_Q_B4_CH5", ""), "123");
    EXPECT_EQ(saved.Get("System", "AMP Select", ""), "2");
}

TEST_F(ZovSaveTest, KeepsWhatItDoesNotWriteByteForByte) {
    const fs::path fresh = folder_.Path() / "fresh.zov";
    const fs::path file = folder_.Path() / "kept.zov";
    // Mixes CRLF with a bare LF and adds a blank line, a comment and a foreign section, so that a
    // save which rewrote or normalised the whole text would show.
    const std::string prefix =
        "; notes kept by hand\r\n"
        "[Extra]\r\n"
        "foo = bar ; not a comment\n"
        "\r\n"
        "[AMP-2]\r\n"
        "; keep me\r\n"
        "  gain_ch1 =  5\r\n";
    WriteText(file, prefix + "Custom=1\r\n");
    AmpModel model = MakeModel({{1, 0x0341}, {2, 0x0152}});
    // Address 1 is current, so storing the working settings does not undo this edit.
    model.Record(2).Channel(1).Gain = 9;
    // A save changes the model it is given, so the reference file is made from a copy and the save
    // under test starts from the original state.
    AmpModel copy = model;
    ASSERT_TRUE(SaveSettingsFile(copy, fresh));
    const auto freshSections = Sections(ReadText(fresh));

    ASSERT_TRUE(SaveSettingsFile(model, file));

    // The existing key keeps its spelling and blanks and only changes its value; the other
    // keys of AMP-2 follow its last key; the new sections follow in order.
    std::string expected =
        "; notes kept by hand\r\n[Extra]\r\nfoo = bar ; not a comment\n\r\n"
        "[AMP-2]\r\n; keep me\r\n  gain_ch1 =  9\r\nCustom=1\r\n";
    // Index 2 is AMP-2, since System is at 0. Gain_CH1 is left out because the line spelled
    // gain_ch1 already stands for it: key names match without regard to case.
    for (const std::string& line : freshSections[2].second) {
        if (line.rfind("Gain_CH1=", 0) != 0) {
            expected += line + "\r\n";
        }
    }
    // AMP-2 was in the file already and keeps its place, so System and AMP-1 come after it here,
    // unlike in a fresh file.
    for (std::size_t s = 0; s < freshSections.size(); ++s) {
        if (s == 2) {
            continue;
        }
        expected += "[" + freshSections[s].first + "]\r\n";
        for (const std::string& line : freshSections[s].second) {
            expected += line + "\r\n";
        }
    }
    const std::string saved = ReadText(file);
    EXPECT_EQ(saved, expected);

    // Saving again replaces every key in place.
    ASSERT_TRUE(SaveSettingsFile(model, file));
    EXPECT_EQ(ReadText(file), saved);
}

// A file from a DOS-era editor: a Ctrl-Z before a value and one ending the file, and a key
// line that lost its value. It reads as on Windows, and a save gives the bare line its value
// rather than a second line of the key after it.
TEST_F(ZovSaveTest, ACtrlZAndABareKeyLineReadAndSaveAsOnWindows) {
    const fs::path file = folder_.Path() / "dos.zov";
    // The last Ctrl-Z stands on a line of its own after the final key, where it must not become
    // part of a value.
    WriteText(file, "[AMP-2]\r\nGain_CH1=" + kCtrlZ + "5\r\nGain_CH2\r\nGain_CH3=7" + kCtrlZ +
                        "\r\n" + kCtrlZ);
    AmpModel model = MakeModel({{1, 0x0341}, {2, 0x0152}});
    ReadSettingsFile(model, file);
    EXPECT_EQ(model.Record(2).Channel(1).Gain, 5u);
    EXPECT_EQ(model.Record(2).Channel(3).Gain, 7u);

    model.Record(2).Channel(2).Gain = 9;
    ASSERT_TRUE(SaveSettingsFile(model, file));
    const std::string text = ReadText(file);
    // The line of Gain_CH1 keeps its Ctrl-Z, Gain_CH2 gets its value on the bare line, and
    // Gain_CH3 is expected without the Ctrl-Z that followed its 7.
    EXPECT_EQ(text.rfind("[AMP-2]\r\nGain_CH1=" + kCtrlZ + "5\r\nGain_CH2=9\r\nGain_CH3=7\r\n", 0),
              0u)
        << text.substr(0, 80);
    std::size_t lines = 0;
    for (const auto& [name, keys] : Sections(text)) {
        if (name == "AMP-2") {
            // Matches the key with or without a value, so a bare line left next to a new
            // Gain_CH2=9 would count as two.
            lines += std::count_if(keys.begin(), keys.end(), [](const std::string& line) {
                return line.rfind("Gain_CH2", 0) == 0;
            });
        }
    }
    EXPECT_EQ(lines, 1u) << "one line of the key in AMP-2";

    // A new model has factory gains of 30, so 5, 9 and 7 can come from nowhere but the file.
    AmpModel reread = MakeModel({{1, 0x0341}, {2, 0x0152}});
    ReadSettingsFile(reread, file);
    EXPECT_EQ(reread.Record(2).Channel(1).Gain, 5u);
    EXPECT_EQ(reread.Record(2).Channel(2).Gain, 9u);
    EXPECT_EQ(reread.Record(2).Channel(3).Gain, 7u);
}

struct FailCase {
    const char* name;
    // Prepares the folder; returns the path to save to.
    fs::path (*prepare)(const fs::path& folder);
};

void PrintTo(const FailCase& c, std::ostream* out) {
    *out << c.name;
}

class ZovSaveFailTest : public ::testing::TestWithParam<FailCase> {
  protected:
    ScratchFolder folder_;
};

// Nothing in the folder changes, and the model does not take the working settings.
TEST_P(ZovSaveFailTest, ReturnsFalseAndChangesNothing) {
    // Runs before the snapshot, so the files it makes belong to the state that must be preserved.
    const fs::path target = GetParam().prepare(folder_.Path());
    std::vector<std::pair<fs::path, std::string>> filesBefore;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) {
        if (entry.is_regular_file()) {
            filesBefore.push_back({entry.path(), ReadText(entry.path())});
        }
    }
    AmpModel model = MakeModel({{1, 0x0341}});
    // Makes the working settings differ from the record. If a save stored them before finding out
    // that it cannot write, the comparison of the records would show a gain of 3.
    model.Working.Channel(1).Gain = 3;
    const AmpModel before = model;

    EXPECT_FALSE(SaveSettingsFile(model, target));

    EXPECT_EQ(model.Records, before.Records);
    std::vector<std::pair<fs::path, std::string>> filesAfter;
    // Walks the folder again instead of checking the old paths, so a temporary file left behind by
    // the failed save shows up as an extra entry.
    for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) {
        if (entry.is_regular_file()) {
            filesAfter.push_back({entry.path(), ReadText(entry.path())});
        }
    }
    EXPECT_EQ(filesAfter, filesBefore);
}

// The first path runs through a regular file, so nothing can be created there. The second is a
// folder with a file in it, which a save must neither replace nor empty. The third is an ordinary
// file that the program must refuse because of its size.
INSTANTIATE_TEST_SUITE_P(
    ZovFailures, ZovSaveFailTest,
    ::testing::Values(FailCase{"ParentIsAFile",
                               [](const fs::path& folder) {
                                   WriteText(folder / "plain", "[AMP-1]\r\nGain_CH1=4\r\n");
                                   return folder / "plain" / "settings.zov";
                               }},
                      FailCase{"TargetIsAFolder",
                               [](const fs::path& folder) {
                                   fs::create_directories(folder / "settings.zov");
                                   WriteText(folder / "settings.zov" / "inside", "x");
                                   return folder / "settings.zov";
                               }},
                      // A file too large to be read whole would lose its tail if written back.
                      FailCase{"ExistingFileTooLarge", [](const fs::path& folder) {
                                   std::string text = "[AMP-1]\r\nGain_CH1=4\r\n[Big]\r\n";
                                   // Goes on until the text is larger than the limit, since a file
                                   // of exactly kMaxFileBytes would not be over it.
                                   while (text.size() <= ProfileDocument::kMaxFileBytes) {
                                       text +=
                                           "Filler=0123456789012345678901234567890123456789\r\n";
                                   }
                                   WriteText(folder / "big.zov", text);
                                   return folder / "big.zov";
                               }}));

}  // namespace
}  // namespace orvan
