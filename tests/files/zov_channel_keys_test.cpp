#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "files/profile_file.h"
#include "files/zov_file.h"
#include "model/amp_model.h"
#include "tests/support/temp_folder.h"

namespace orvan {
namespace {

std::vector<std::string> LinesOf(const std::string& text) {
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

// The lines of `after` that differ from the line at the same place in `before`.
std::vector<std::string> ChangedLines(const std::string& before, const std::string& after) {
    const std::vector<std::string> a = LinesOf(before);
    const std::vector<std::string> b = LinesOf(after);
    EXPECT_EQ(a.size(), b.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            changed.push_back(b[i]);
        }
    }
    return changed;
}

class ZovChannelKeys : public testing::TempFolder {};

TEST_F(ZovChannelKeys, OnlyTheKeysOfValuesThatChangedAreRewritten) {
    // A file as the program writes it, with a five-channel amplifier at address 1 and a
    // four-channel one at 2, and one value spelled by hand.
    AmpModel model;
    for (int address = 1; address <= kAddressCount; ++address) {
        model.ResetRecord(address);
    }
    model.AmpTable[1] = 0x0341;
    model.AmpTable[2] = 0x0352;
    model.Record(1).Channel(2).Band(2).EQ_Gain = 31;
    ASSERT_TRUE(SaveSettingsFile(model, Path("car.zov")));
    ProfileDocument document = ProfileDocument::Load(Path("car.zov"));
    ASSERT_TRUE(document.Set("AMP-1", "EQ_Gain_B2_CH2", "031 "));
    const std::string before = document.Text();

    AmpRecord record = model.Record(1);
    record.Channel(2).Band(1) = {63, 40, 25};
    record.Channel(2).Delay_Time = 77;
    record.Channel(2).EQ_Status = 0x01;
    record.Channel(3).Delay_Time = 99;  // another channel: not written
    ASSERT_TRUE(UpdateChannelKeys(document, 1, 2, record));
    EXPECT_EQ(ChangedLines(before, document.Text()),
              (std::vector<std::string>{"Delay_Time_CH2=77", "EQ_Gain_B1_CH2=25",
                                        "EQ_Freq_B1_CH2=63", "EQ_Q_B1_CH2=40", "EQ_Status_CH2=1"}));
    EXPECT_EQ(document.Get("AMP-1", "EQ_Gain_B2_CH2", ""), "031");  // the same value, kept

    // Read back, the section holds the new values, and AMP-2 is as it was.
    AmpModel reread = model;
    ReadAmpSection(reread, 1, document);
    EXPECT_EQ(reread.Record(1).Channel(2), record.Channel(2));
    EXPECT_EQ(reread.Record(1).Channel(3).Delay_Time, model.Record(1).Channel(3).Delay_Time);
    ReadAmpSection(reread, 2, document);
    EXPECT_EQ(reread.Record(2), model.Record(2));
}

TEST(ZovChannelKeysInMemory, AddsMissingKeysAndChannelFivesPhase) {
    ProfileDocument document = ProfileDocument::Parse("[AMP-3]\r\nDevice Info=835\r\n");
    AmpRecord record;
    ApplyRecordDefaults(record);
    record.ChannelFive.Phase = 90;
    record.Channel(5).Band(8) = {450, 120, 22};
    ASSERT_TRUE(UpdateChannelKeys(document, 3, 5, record));
    EXPECT_EQ(document.Get("AMP-3", "Phase_CH5", ""), "90");
    EXPECT_EQ(document.Get("AMP-3", "EQ_Freq_B8_CH5", ""), "450");
    EXPECT_EQ(document.Get("AMP-3", "EQ_Gain_B8_CH5", ""), "22");
    // A missing key reads as its default; where that is the value, nothing is added.
    EXPECT_EQ(record.Channel(5).LP_Freq_B1, 500);
    EXPECT_FALSE(document.Contains("AMP-3", "LP_Freq_B1_CH5"));
}

TEST(ZovChannelKeysInMemory, RefusesAddressesAndChannelsThatDoNotExist) {
    AmpRecord record;
    for (const auto& [address, channel] : {std::pair{0, 1}, {11, 1}, {1, 0}, {1, 6}}) {
        ProfileDocument document;
        EXPECT_FALSE(UpdateChannelKeys(document, address, channel, record))
            << address << "/" << channel;
        EXPECT_EQ(document.Text(), "");
    }
}

}  // namespace
}  // namespace orvan
