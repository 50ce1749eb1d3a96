#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files/apply_settings.h"
#include "files/slot_commands.h"
#include "files/zov_file.h"
#include "link/remote_commands.h"
#include "model/amp_model.h"
#include "tests/files/slot_test_support.h"

namespace orvan::testing {
namespace {

// The slot commands work on Config_<s>.zov in the current directory, so each test runs
// in a directory of its own.
class SlotCommandsTest : public ControllerSlotTest {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("orvan-slot-commands-") + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    // The record of an address as a slot file holds it, read into a fresh model.
    AmpRecord FromFile(const std::filesystem::path& path, int address) const {
        AmpModel other;
        other.AmpTable = model.AmpTable;
        other.ResetRecord(address);
        ReadAmpSection(other, address, path);
        return other.Record(address);
    }
    std::vector<std::string> Questions() const { return ui.EventsStartingWith("ask:"); }

  private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

TEST_F(SlotCommandsTest, QuestionTextsAndFileNames) {
    EXPECT_EQ(SaveConfigQuestion(1),
              "Do you want to save current AMP settings to Config_1.zov file?");
    EXPECT_EQ(ReadConfigQuestion(4),
              "Do you want to read Config_4.zov file?All of the AMP Settings will be changed!");
    EXPECT_EQ(SlotFilePath(3), std::filesystem::path("Config_3.zov"));
}

TEST_F(SlotCommandsTest, SaveAnsweredNoDoesNothing) {
    Amplifiers({{1, AmpKind::FiveChannel}});
    ClearTrace();
    ui.answers.push_back(Answer::No);
    SaveConfigCommand(link, ui.Ui(), 2);
    EXPECT_EQ(ui.events,
              (std::vector<std::string>{
                  "ask:ZOV:Do you want to save current AMP settings to Config_2.zov file?"}));
    EXPECT_FALSE(std::filesystem::exists("Config_2.zov"));
    EXPECT_TRUE(Written().empty());
}

TEST_F(SlotCommandsTest, SaveWritesTheSlotFileAndTheController) {
    Amplifiers({{1, AmpKind::FiveChannel}});
    FillSample(model.Record(1), 1);
    model.LoadWorking(1, true);
    model.Working.Channel(4).Gain = 3;  // not yet stored: both copies get it
    SaveConfigCommand(link, ui.Ui(), 2);

    ASSERT_EQ(Questions().size(), 1u);
    ASSERT_TRUE(std::filesystem::exists("Config_2.zov"));
    const AmpRecord saved = FromFile("Config_2.zov", 1);
    for (int c = 1; c <= 5; ++c) {
        EXPECT_EQ(saved.Channel(c).Gain, model.Record(1).Channel(c).Gain) << c;
        EXPECT_EQ(ByteAt(500 + (c == 5   ? 419
                                : c <= 2 ? 259 + c
                                         : 260 + c)),
                  model.Record(1).Channel(c).Gain)
            << c;
    }
    EXPECT_EQ(saved.Channel(4).Gain, 3);
    EXPECT_EQ(ByteAt(35016), 0x02);
    EXPECT_EQ(ui.events.back(), "status:close");
}

TEST_F(SlotCommandsTest, SaveStillReachesTheControllerWhenTheFileCannotBeWritten) {
    Amplifiers({{1, AmpKind::TwoChannel}});
    model.Working.Channel(2).Gain = 21;                 // as edited on the panel
    std::filesystem::create_directory("Config_1.zov");  // in the way of the file
    SaveConfigCommand(link, ui.Ui(), 1);
    EXPECT_TRUE(std::filesystem::is_directory("Config_1.zov"));
    EXPECT_EQ(ByteAt(261), 21);
    EXPECT_EQ(ByteAt(35016), 0x01);
    // ... and the user learns, after the slot is stored, which file is missing and where.
    const std::vector<std::string> told = ui.EventsStartingWith("inform:");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("inform:ZOV:Config_1.zov could not be written in " +
                                std::filesystem::current_path().string() + " (",
                            0),
              0u)
        << told[0];
    EXPECT_NE(told[0].find("reading it back needs that file"), std::string::npos);
    EXPECT_EQ(ui.events.back(), told[0]);
}

TEST_F(SlotCommandsTest, ReadAnsweredNoDoesNothing) {
    Amplifiers({{1, AmpKind::FiveChannel}});
    SaveConfigCommand(link, ui.Ui(), 1);
    model.Record(1).Channel(1).Gain = 11;
    const AmpRecord before = model.Record(1);
    ui.events.clear();
    ClearTrace();
    ui.answers.push_back(Answer::No);
    ReadConfigCommand(link, ui.Ui(), 1);
    EXPECT_EQ(ui.events,
              (std::vector<std::string>{"ask:ZOV:Do you want to read Config_1.zov "
                                        "file?All of the AMP Settings will be changed!"}));
    EXPECT_EQ(model.Record(1), before);
    EXPECT_TRUE(Written().empty());
}

// Read: the slot file gives every value, the controller's slot is laid over it where its
// values pass, and the result is sent.
TEST_F(SlotCommandsTest, ReadAppliesTheFileWithTheControllerSlotOverIt) {
    Amplifiers({{1, AmpKind::FiveChannel}, {2, AmpKind::TwoChannel}});
    FillSample(model.Record(1), 1);
    FillSample(model.Record(2), 1);
    SaveConfigCommand(link, ui.Ui(), 3);
    const AmpRecord file1 = FromFile("Config_3.zov", 1);
    const int base1 = 1000;                  // slot 3 of nibble 1
    const int base2 = 3500;                  // slot 3 of nibble 2
    bus.SetControllerByte(base1 + 260, 7);   // taken
    bus.SetControllerByte(base1 + 261, 31);  // out of range: the file's stays
    bus.SetControllerByte(base2 + 264, 9);   // CH4 of a two-channel amplifier: not read
    bus.SetControllerByte(base2 + 261, 12);  // taken

    FillSample(model.Record(1), 2);  // the panel has moved on since
    FillSample(model.Record(2), 2);
    ui.events.clear();
    ClearTrace();
    ReadConfigCommand(link, ui.Ui(), 3);

    EXPECT_EQ(Questions(), (std::vector<std::string>{"ask:ZOV:Do you want to read Config_3.zov "
                                                     "file?All of the AMP Settings will be "
                                                     "changed!"}));
    EXPECT_EQ(model.Record(1).Channel(1).Gain, 7);
    EXPECT_EQ(model.Record(1).Channel(2).Gain, file1.Channel(2).Gain);
    EXPECT_EQ(model.Record(1).Channel(3).Gain, file1.Channel(3).Gain);
    EXPECT_EQ(model.Record(2).Channel(2).Gain, 12);
    EXPECT_TRUE(link.RemotePresent);

    // Each amplifier's slot is loaded just before it is sent.
    std::vector<std::string> stepLines = ui.EventsStartingWith("status:1:");
    EXPECT_EQ(stepLines, (std::vector<std::string>{
                             "status:1:Loading Config-3 of AMP-1 From EEPROM.",
                             "status:1:Setting AMP-1",
                             "status:1:Loading Config-3 of AMP-2 From EEPROM.",
                             "status:1:Setting AMP-2",
                         }));
}

TEST_F(SlotCommandsTest, ReadWithoutTheControllerAppliesTheFileOnly) {
    Amplifiers({{1, AmpKind::FourChannel}});
    FillSample(model.Record(1), 1);
    SaveConfigCommand(link, ui.Ui(), 4);
    const AmpRecord file = FromFile("Config_4.zov", 1);
    bus.SetControllerByte(2000 + 260, 1);
    link.RemotePresent = false;
    FillSample(model.Record(1), 2);
    ClearTrace();
    ReadConfigCommand(link, ui.Ui(), 4);
    EXPECT_TRUE(MemoryReads().empty());
    EXPECT_EQ(model.Record(1).Channel(1).Gain, file.Channel(1).Gain);
}

// A read never takes from the controller a slot that holds no save: it would switch every
// crossover section on at 24 dB and leave the rest to range tests. The SlotMask is asked
// once the user has said yes; a refusal sends nothing more and changes no record.
struct UnsavedCase {
    const char* name;
    std::optional<std::uint8_t> mask;  // nothing: a fresh controller's 0xFF
    int slot;
    bool garbled;  // the controller's reply to that question is lost
    std::string refusal;
};

void PrintTo(const UnsavedCase& c, std::ostream* out) {
    *out << c.name;
}

class UnsavedSlotTest : public SlotCommandsTest,
                        public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedSlotTest, IsRefusedAndNothingIsSent) {
    const UnsavedCase& c = GetParam();
    Amplifiers({{1, AmpKind::FiveChannel}, {3, AmpKind::TwoChannel}});
    FillSample(model.Record(1), 1);
    FillSample(model.Record(3), 1);
    ASSERT_TRUE(SaveSettingsFile(model, SlotFilePath(c.slot)));
    if (c.mask) {
        ASSERT_TRUE(bus.SetControllerByte(kSlotMask, *c.mask));
    }
    FillSample(model.Record(1), 2);  // the panel has moved on since
    FillSample(model.Record(3), 2);
    const auto records = model.Records;
    const SimulatedBus before = bus;
    if (c.garbled) {
        wire.GarbleReadsAfter(0);
    }
    ClearTrace();

    EXPECT_EQ(ReadConfigCommand(link, ui.Ui(), c.slot), c.refusal);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"ask:ZOV:" + ReadConfigQuestion(c.slot),
                                                   "inform:ZOV:" + c.refusal}));
    EXPECT_EQ(MemoryReads(), std::vector<int>{kSlotMask});
    EXPECT_EQ(Written().size(), 1u) << "the question to the controller and nothing else";
    EXPECT_TRUE(model.Records == records);
    for (int a : {1, 3}) {
        EXPECT_TRUE(bus.AmplifierAt(a)->Registers() == before.AmplifierAt(a)->Registers()) << a;
    }
    EXPECT_EQ(link.RemotePresent, !c.garbled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsavedSlotTest,
    ::testing::Values(
        UnsavedCase{"FreshController", std::nullopt, 1, false,
                    "Config 1 has not been saved to the remote controller; nothing was sent"},
        UnsavedCase{"OtherSlotsSaved", 0x0B, 3, false,
                    "Config 3 has not been saved to the remote controller; nothing was sent"},
        // Only a save writes the mask, and it writes bits 0-3 only.
        UnsavedCase{"MaskNeverWritten", 0xF1, 1, false,
                    "Config 1 has not been saved to the remote controller; nothing was sent"},
        UnsavedCase{"ControllerDoesNotAnswer", 0x02, 2, true,
                    "Config 2 could not be checked: the remote controller did not answer; "
                    "nothing was sent"}),
    [](const ::testing::TestParamInfo<UnsavedCase>& info) { return info.param.name; });

// Without a slot file the read would send the reading defaults for everything the
// controller does not keep; the window's Read and the command line are refused alike,
// before the question, whether or not the link is open.
struct MissingFileCase {
    const char* name;
    std::optional<std::string> contents;  // nothing: no Config_2.zov at all
    bool linkOpen;
    std::string problem;  // before "; nothing was sent"; <cwd> stands for the folder
};

void PrintTo(const MissingFileCase& c, std::ostream* out) {
    *out << c.name;
}

class SlotFileTest : public SlotCommandsTest,
                     public ::testing::WithParamInterface<MissingFileCase> {};

TEST_P(SlotFileTest, ReadWithoutASettingsFileIsRefused) {
    const MissingFileCase& c = GetParam();
    Amplifiers({{1, AmpKind::FourChannel}});
    SaveControllerSlot(link, ui, 2);
    if (!c.linkOpen) {
        link.CloseLink();
    }
    if (c.contents) {
        std::ofstream("Config_2.zov") << *c.contents;
    }
    FillSample(model.Record(1), 5);
    const auto records = model.Records;
    ui.events.clear();
    ClearTrace();

    std::string problem = c.problem;
    if (const auto at = problem.find("<cwd>"); at != std::string::npos) {
        problem.replace(at, 5, std::filesystem::current_path().string());
    }
    EXPECT_EQ(SlotFileProblem(2), problem);
    const std::string refusal = problem + "; nothing was sent";
    EXPECT_EQ(ReadConfigCommand(link, ui.Ui(), 2), refusal);
    EXPECT_EQ(ui.events, std::vector<std::string>{"inform:ZOV:" + refusal});
    EXPECT_TRUE(Written().empty());
    EXPECT_TRUE(model.Records == records);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotFileTest,
    ::testing::Values(
        MissingFileCase{"Missing", std::nullopt, true,
                        "Config_2.zov is not in the current folder (<cwd>)"},
        MissingFileCase{"MissingOffline", std::nullopt, false,
                        "Config_2.zov is not in the current folder (<cwd>)"},
        MissingFileCase{"NotASettingsFile", "[Notes]\ntyres=2.2\n", true,
                        "Config_2.zov: no amplifier settings in it (no AMP-1 to AMP-10 section)"},
        MissingFileCase{"EmptySection", "[AMP-1]\r\n", true,
                        "Config_2.zov: no amplifier settings in it (section AMP-1 holds no "
                        "setting key)"}),
    [](const ::testing::TestParamInfo<MissingFileCase>& info) { return info.param.name; });

// Times of a trace from its first line on, so that two runs started at different moments
// compare.
std::vector<TraceLine> FromFirstLine(std::vector<TraceLine> lines) {
    const double start = lines.empty() ? 0.0 : lines.front().ms;
    for (TraceLine& line : lines) {
        line.ms -= start;
    }
    return lines;
}

// A saved slot reads as it always did: after the one question to the controller come
// exactly the frames, replies and waits of applying the slot file with the slot laid over
// it, and the amplifiers and records end up the same.
TEST_F(SlotCommandsTest, ASavedSlotReadsAsBeforeAfterOneQuestion) {
    Amplifiers({{1, AmpKind::FiveChannel}, {2, AmpKind::TwoChannel}, {4, AmpKind::Subwoofer}});
    for (int a : {1, 2, 4}) {
        FillSample(model.Record(a), a);
    }
    SaveConfigCommand(link, ui.Ui(), 3);
    bus.SetControllerByte(1000 + 260, 7);  // the controller's own value for AMP-1 CH1
    for (int a : {1, 2, 4}) {
        FillSample(model.Record(a), 9);
    }
    const SimulatedBus busBefore = bus;
    const AmpModel modelBefore = model;
    ClearTrace();

    EXPECT_EQ(ReadConfigCommand(link, ui.Ui(), 3), std::nullopt);
    const std::vector<TraceLine> lines = Transfers();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(MemoryReads().front(), kSlotMask);
    EXPECT_EQ(lines[1].dir, 'R');
    EXPECT_EQ(lines[2].ms - lines[0].ms, kControllerWaitMs);

    // The same read as it ran before the question was asked.
    SimulatedBus refBus = busBefore;
    VirtualClock refClock;
    std::ostringstream refTrace;
    TracingTransport refTracer(refBus, refClock, refTrace);
    AmpModel refModel = modelBefore;
    DeviceLink refLink(refModel, refTracer, refClock);
    refLink.RemotePresent = true;
    RecordingUi refUi;
    ApplySettingsFile(refLink, refLink.Model(), refUi.Ui(), SlotFilePath(3), false, 3);
    const auto refLines = ParseTrace(refTrace.str());
    ASSERT_TRUE(refLines.has_value());

    EXPECT_EQ(FromFirstLine({lines.begin() + 2, lines.end()}), FromFirstLine(*refLines));
    EXPECT_EQ(model.Record(1).Channel(1).Gain, 7);
    EXPECT_TRUE(model.Records == refModel.Records);
    for (int a : {1, 2, 4}) {
        EXPECT_TRUE(bus.AmplifierAt(a)->Registers() == refBus.AmplifierAt(a)->Registers()) << a;
    }
}

}  // namespace
}  // namespace orvan::testing
