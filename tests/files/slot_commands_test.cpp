#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/controller_slots.h"
#include "files/zov_file.h"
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

}  // namespace
}  // namespace orvan::testing
