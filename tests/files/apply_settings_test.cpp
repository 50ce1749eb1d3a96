#include "files/apply_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "files/profile_file.h"
#include "files/zov_file.h"
#include "model/crossover.h"
#include "model/device_words.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_folder.h"

namespace orvan::testing {
namespace {

namespace fs = std::filesystem;

// A bus of a five-channel amplifier at 1, a two-channel one at 3 and a subwoofer at 6,
// found as discovery would, and a settings file with values of its own for each.
class ApplySettingsTest : public BusFixture {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("orvan-apply-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        file = dir / "tuning.zov";
        for (auto [address, kind] :
             {std::pair{1, AmpKind::FiveChannel}, std::pair{3, AmpKind::TwoChannel},
              std::pair{6, AmpKind::Subwoofer}}) {
            bus.AddAmplifier(address, kind);
            UseAmplifier(address);
            model.AddressMask |= 1u << (address - 1);
        }
        for (int a = 1; a <= 10; ++a) {
            model.ResetRecord(a);
        }
        model.CurrentAddress = 3;
        model.ChannelMask = 0x03;
        model.AvailableChannels = 0x03;
        model.LoadWorking(3, true);
        WriteFile();
        ClearTrace();
    }
    void TearDown() override { fs::remove_all(dir); }

    // The file: distinct values per amplifier, band 2 of CH1 and of channel 5 switched off,
    // and four different crossovers on the five-channel amplifier.
    void WriteFile() {
        AmpModel source = model;
        AmpRecord& five = source.Record(1);
        const std::uint8_t lp[5] = {0x13, 0x91, 0x22, 0x83, 0x01};
        const std::uint8_t hp[5] = {0x97, 0x15, 0xA6, 0x07, 0x05};
        for (int c = 1; c <= 5; ++c) {
            ChannelSettings& ch = five.Channel(c);
            ch.Gain = static_cast<std::uint8_t>(10 + c);
            ch.LP_Mode_B1 = ch.LP_Mode_B2 = lp[c - 1];
            ch.HP_Mode_B3 = ch.HP_Mode_B4 = hp[c - 1];
            ch.LP_Freq_B1 = ch.LP_Freq_B2 = static_cast<std::uint16_t>(c == 5 ? 120 : 3000 + c);
            ch.HP_Freq_B3 = ch.HP_Freq_B4 = static_cast<std::uint16_t>(30 + c);
            ch.Band(2).EQ_Gain = 34;
            ch.Band(2).EQ_Freq = 250;
            ch.Band(2).EQ_Q = 120;
        }
        five.Channel(1).EQ_Status = 0x00FD;
        five.Channel(5).EQ_Status = 0x00FD;
        five.ChannelFive.Phase = 45;
        source.Record(3).Channel(2).Delay_Time = 99;
        source.Record(6).Channel(5).Gain = 7;
        source.CurrentAddress = 1;
        source.LoadWorking(1, true);
        ASSERT_TRUE(SaveSettingsFile(source, file));
    }

    std::uint32_t Reg(int address, SimProcessor p, int r) { return *bus.Register(address, p, r); }

    fs::path dir;
    fs::path file;
    RecordingUi ui;
};

TEST_F(ApplySettingsTest, NoToTheQuestionChangesNothing) {
    const AmpModel before = model;
    ui.answers = {Answer::No};
    ApplySettingsFile(link, model, ui.Ui(), file, true, 0);
    // The question names what the file changes: AMP-3 and AMP-6 differ in one value each.
    ASSERT_EQ(ui.events.size(), 1u);
    std::smatch asked;
    ASSERT_TRUE(std::regex_match(
        ui.events[0], asked,
        std::regex(std::regex_replace(std::string("ask:Orvan:") + kApplyQuestion,
                                      std::regex(R"([?!.])"), R"(\$&)") +
                   "\n\nValues this file changes: AMP-1 ([0-9]+) of 191, AMP-3 1 of 78, "
                   "AMP-6 1 of 35\\.")))
        << ui.events[0];
    EXPECT_GT(std::stoi(asked[1].str()), 10);
    EXPECT_TRUE(model.Records == before.Records);
    EXPECT_TRUE(WrittenFrames().empty());
}

// A file that names one amplifier, or a couple of keys, still sets every value of every
// amplifier (from the file or from the reading defaults): the question says per amplifier
// how many values change, against what the window shows, before anything is sent.
TEST_F(ApplySettingsTest, TheQuestionCountsPerAmplifierTheValuesTheFileChanges) {
    // Every record as a file without any section reads it, so that each change below is
    // the only difference from the defaults.
    const ProfileDocument empty;
    for (const int address : {1, 3, 6}) {
        ReadAmpSection(model, address, empty);
    }
    model.LoadWorking(3, true);
    const auto question = [this](const std::string& text) {
        const fs::path partial = dir / "partial.zov";
        std::ofstream(partial, std::ios::binary) << text;
        ui.events.clear();
        ui.answers = {Answer::No};
        const AmpModel before = model;
        EXPECT_FALSE(ApplySettingsFile(link, model, ui.Ui(), partial, true, 0));
        EXPECT_TRUE(model.Records == before.Records);
        EXPECT_TRUE(model.Working == before.Working);
        EXPECT_TRUE(WrittenFrames().empty());
        EXPECT_EQ(ui.events.size(), 1u);
        const std::string prefix = std::string("ask:Orvan:") + kApplyQuestion + "\n\n";
        return ui.events.empty() || ui.events[0].rfind(prefix, 0) != 0
                   ? std::string("(") + (ui.events.empty() ? "" : ui.events[0]) + ")"
                   : ui.events[0].substr(prefix.size());
    };
    const std::string twoKeys = "[AMP-1]\r\nDevice Info=833\r\nGain_CH1=12\r\n";

    // Two keys, one of them new: AMP-1 changes in that one value only.
    EXPECT_EQ(question(twoKeys),
              "Values this file changes: AMP-1 1 of 191, AMP-3 none, AMP-6 none.");
    // The amplifiers it does not name are set back to the defaults: two values of AMP-3
    // and three of AMP-6 differ from them now.
    model.Record(3).Channel(2).Delay_Time = 40;
    model.Record(3).Channel(1).Band(4).EQ_Freq = 1000;
    model.LoadWorking(3, true);  // AMP-3 is the one shown
    for (const auto gain : {3, 4, 5}) {
        model.Record(6).Channel(5).Band(gain).EQ_Gain = 33;
    }
    EXPECT_EQ(question(twoKeys),
              "Values this file changes: AMP-1 1 of 191, AMP-3 2 of 78, AMP-6 3 of 35.");
    // An edit shown in the window and not stored yet counts as what is there.
    model.Working.Channel(1).Gain = 5;
    EXPECT_EQ(question(twoKeys),
              "Values this file changes: AMP-1 1 of 191, AMP-3 3 of 78, AMP-6 3 of 35.");
    // A file holding what the window shows changes nothing.
    const fs::path same = dir / "same.zov";
    AmpModel copy = model;
    ASSERT_TRUE(SaveSettingsFile(copy, same));
    EXPECT_EQ(question(ReadWhole(same)),
              "Values this file changes: AMP-1 none, AMP-3 none, AMP-6 none.");

    // Without an amplifier known there is nothing to count: the plain question.
    model.AmpTable = {};
    ui.events.clear();
    ui.answers = {Answer::No};
    ApplySettingsFile(link, model, ui.Ui(), same, true, 0);
    EXPECT_EQ(ui.events, std::vector<std::string>{std::string("ask:Orvan:") + kApplyQuestion});
}

TEST_F(ApplySettingsTest, ClosedLinkChangesOnlyTheRecords) {
    model.DeviceOpen = false;
    ApplySettingsFile(link, model, ui.Ui(), file, false, 0);
    EXPECT_EQ(model.Record(1).Channel(3).Gain, 13);
    EXPECT_EQ(model.Record(3).Channel(2).Delay_Time, 99);
    EXPECT_EQ(model.Working.Channel(2).Delay_Time, 0);  // the panel keeps its values
    EXPECT_TRUE(WrittenFrames().empty());
    EXPECT_TRUE(ui.events.empty());
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
}

TEST_F(ApplySettingsTest, EveryAmplifierIsSentItsFileValues) {
    ApplySettingsFile(link, model, ui.Ui(), file, false, 0);
    // Five-channel amplifier: levels, each channel's own crossover, phase.
    for (int c = 1; c <= 4; ++c) {
        EXPECT_EQ(Reg(1, SimProcessor::Main, c <= 2 ? 208 + c : 213 + c), LevelWord(10 + c)) << c;
    }
    EXPECT_EQ(Reg(1, SimProcessor::Channel5, 123), LevelWord(15));
    EXPECT_EQ(Reg(1, SimProcessor::Channel5, 99), PhaseWord(45));
    const std::uint8_t lp[5] = {0x13, 0x91, 0x22, 0x83, 0x01};
    const std::uint8_t hp[5] = {0x97, 0x15, 0xA6, 0x07, 0x05};
    for (int c = 1; c <= 5; ++c) {
        const SimProcessor p = c == 5 ? SimProcessor::Channel5 : SimProcessor::Main;
        const int l = c == 5 ? 26 : 34 + 12 * (c - 1);
        const int h = l + 6;
        auto w = [&](int r) { return Reg(1, p, r); };
        EXPECT_EQ(DecodeMode(w(l), w(l + 3), w(l + 2), w(l + 5), c), lp[c - 1]) << c;
        EXPECT_EQ(DecodeMode(w(h), w(h + 3), w(h + 2), w(h + 5), c), hp[c - 1]) << c;
        EXPECT_EQ(FrequencyFromWord(w(h + 1)), 30 + c) << c;
    }
    // A switched-off band goes out flat, its frequency and Q still sent.
    EXPECT_EQ(Reg(1, SimProcessor::Main, 82 + 3 + 2), EqGainWord(30));   // CH1 band 2
    EXPECT_EQ(Reg(1, SimProcessor::Main, 106 + 3 + 2), EqGainWord(34));  // CH2 band 2
    EXPECT_EQ(Reg(1, SimProcessor::Main, 82 + 3), FrequencyWord(250));
    EXPECT_EQ(Reg(1, SimProcessor::Main, 82 + 3 + 1), EqQWord(120));
    EXPECT_EQ(Reg(1, SimProcessor::Channel5, 50 + 3 + 2), EqGainWord(30));
    // The other two amplifiers.
    EXPECT_EQ(Reg(3, SimProcessor::Main, 179), DelayByte(99));
    EXPECT_EQ(Reg(6, SimProcessor::Channel5, 123), LevelWord(7));
}

TEST_F(ApplySettingsTest, EachKindRunsItsOwnStepsWithItsTexts) {
    ApplySettingsFile(link, model, ui.Ui(), file, false, 0);
    const auto lines = ui.EventsStartingWith("status:1:");
    EXPECT_EQ(lines, (std::vector<std::string>{"status:1:Setting AMP-1", "status:1:Setting AMP-3",
                                               "status:1:Setting AMP-6"}));
    const auto items = ui.EventsStartingWith("status:2:");
    // 5ch: 10 + 10 + 6 steps; 2ch: the first ten; sub: the six channel-5 steps.
    ASSERT_EQ(items.size(), 26u + 10u + 6u);
    EXPECT_EQ(items[0], "status:2:Channel-(1 and 2) Gain level.");
    EXPECT_EQ(items[4], "status:2:Channel-(1 and 2) EQ Gain.");
    EXPECT_EQ(items[7], "status:2:Channel-2 EQ Gain.");
    EXPECT_EQ(items[20], "status:2:Channel-5 Gain Level.");
    EXPECT_EQ(items[26], "status:2:Channel-(1 and 2) Gain level.");
    EXPECT_EQ(items[36], "status:2:Channel Sub Gain Level.");
    EXPECT_EQ(items.back(), "status:2:Channel Sub EQ Q.");
    // Every item text is followed by bringing the window forward and a paint.
    for (std::size_t i = 0; i + 2 < ui.events.size(); ++i) {
        if (ui.events[i].rfind("status:2:", 0) == 0) {
            EXPECT_EQ(ui.events[i + 1], "status:restore");
            EXPECT_EQ(ui.events[i + 2], "status:repaint");
        }
    }
    EXPECT_EQ(ui.events.front(), "status:open");
    EXPECT_EQ(ui.events.back(), "status:close");
    // The two-channel amplifier gets main-processor frames only.
    for (const Bytes& f : RegisterWrites()) {
        if (f[3] == 3) {
            EXPECT_EQ(f[2], 0x12);
        }
    }
}

// The dots window says what is about to go out: each item is shown before the first
// frame of its step, and each step's frames follow before the next item.
TEST_F(ApplySettingsTest, EachItemIsShownBeforeItsFrames) {
    class ItemRecorder : public RecordingUi {
      public:
        explicit ItemRecorder(std::function<std::size_t()> writes) : writes_(std::move(writes)) {}
        void SetText(int line, std::string_view text) override {
            if (line == kItemLine) {
                writesAtItem.push_back(writes_());
            }
            RecordingUi::SetText(line, text);
        }
        std::vector<std::size_t> writesAtItem;

      private:
        std::function<std::size_t()> writes_;
    };
    ItemRecorder recorder([this] { return RegisterWrites().size(); });
    ApplySettingsFile(link, model, recorder.Ui(), file, false, 0);

    // Register writes of each step: level, crossover, delay, tone and six EQ parts of a
    // pair; level, crossover, phase and three EQ parts of channel 5.
    const std::vector<std::size_t> pair = {2, 40, 2, 8, 8, 8, 8, 8, 8, 8};
    const std::vector<std::size_t> five = {3, 20, 2, 8, 8, 8};
    std::vector<std::size_t> writesBeforeStep;
    std::size_t total = 0;
    // Amplifier 1 (five channels), 3 (two channels), 6 (subwoofer).
    for (const auto* block : {&pair, &pair, &five, &pair, &five}) {
        for (std::size_t writes : *block) {
            writesBeforeStep.push_back(total);
            total += writes;
        }
    }
    EXPECT_EQ(recorder.writesAtItem, writesBeforeStep);
    EXPECT_EQ(RegisterWrites().size(), total);
}

TEST_F(ApplySettingsTest, PanelReturnsToTheAmplifierShownBefore) {
    const std::optional<WholeSends> applied =
        ApplySettingsFile(link, model, ui.Ui(), file, false, 0);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->SwitchTo, 3);
    KeepOnModel(model, *applied);
    EXPECT_EQ(model.CurrentAddress, 3);
    EXPECT_EQ(model.ChannelMask, 0x03);
    EXPECT_EQ(model.AvailableChannels, 0x03);
    EXPECT_EQ(model.Working.Channel(2).Delay_Time, 99);
}

TEST_F(ApplySettingsTest, FileBandSwitchesDecideWhatIsSent) {
    // The panel had band 2 of CH2 switched off before the apply; the file has it on.
    model.Record(1).Channel(2).EQ_Status = 0x00FD;
    model.Working.Channel(2).EQ_Status = 0x00FD;
    ApplySettingsFile(link, model, ui.Ui(), file, false, 0);
    EXPECT_EQ(Reg(1, SimProcessor::Main, 106 + 3 + 2), EqGainWord(34));
}

TEST_F(ApplySettingsTest, EmptyAddressesAreSkipped) {
    ApplySettingsFile(link, model, ui.Ui(), file, false, 0);
    std::set<int> addressed;
    for (const Bytes& f : WrittenFrames()) {
        addressed.insert(f[3]);
    }
    EXPECT_EQ(addressed, (std::set<int>{1, 3, 6}));
}

}  // namespace
}  // namespace orvan::testing
