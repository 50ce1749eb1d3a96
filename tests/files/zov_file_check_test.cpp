/*
 * Pins down when a file on disk is accepted as a settings file and how each refusal is worded.
 * Table rows are written to a folder of their own, and the whole answer is compared, path
 * included. The last test starts from the other end: it saves a model, collects the key lines of
 * its AMP-1 section and feeds them one at a time to the in-memory checks. That ties the check to
 * the writer, so a key that is written but not recognised fails here.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files/profile_file.h"
#include "files/zov_file.h"
#include "model/amp_model.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

// Whether a file may be read as a settings file: the check every front end makes before
// a file the user named reaches the amplifiers. Mostly files that must be refused.
struct CheckCase {
    const char* name;
    std::optional<std::string> contents;  // nothing: no file at all
    std::optional<std::string> problem;   // after "<path>: "; nothing: a settings file
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsFileCheckTest : public ::testing::TestWithParam<CheckCase> {
  protected:
    void SetUp() override {
        // The process id and the case name keep test processes that run side by side out of each
        // other's folders.
        folder_ = fs::path(::testing::TempDir()) /
                  ("zov_check_" + std::to_string(getpid()) + "_" + GetParam().name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_P(SettingsFileCheckTest, TellsWhatIsMissing) {
    const CheckCase& c = GetParam();
    const fs::path path = folder_ / "car.zov";
    // No contents means no file at all, while an empty string still creates a file of zero bytes;
    // "Missing" and "Empty" depend on that difference.
    if (c.contents) {
        std::ofstream(path, std::ios::binary) << *c.contents;
    }
    const std::optional<std::string> expected =
        c.problem ? std::optional(path.string() + ": " + *c.problem) : std::nullopt;
    EXPECT_EQ(SettingsFileProblem(path), expected);
}

const std::string kNoSection = "no amplifier settings in it (no AMP-1 to AMP-10 section)";

// "TooLarge" starts with a valid key and is 19 bytes over the limit, so its size alone must refuse
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileCheckTest,
    ::testing::Values(
        // Files to take: one key of the format in one AMP-n section is enough.
        CheckCase{"OneDelayKey", "[AMP-2]\r\nDelay_Time_CH1=40\r\n", std::nullopt},
        CheckCase{"DeviceInfoOnly", "[AMP-10]\nDevice Info=0\n", std::nullopt},
        CheckCase{"ChannelFiveModeKeySpelling", "[AMP-4]\nHP_Mode_B1_CH5=7\n", std::nullopt},
        CheckCase{"NamesInOtherCase", "[amp-1]\neq_q_b8_ch5 = 3\n", std::nullopt},
        CheckCase{"LoneCrLineEnds", "[System]\rAMP Found=1\r[AMP-1]\rLP_Freq_B1_CH1=80\r",
                  std::nullopt},
        CheckCase{"SettingsAfterBareSections", "[AMP-1]\n[AMP-3]\nTreble_Gain_CH4=12\n",
                  std::nullopt},
        CheckCase{"EmptyValueIsStillAKey", "[AMP-5]\nEQ_Status_CH2=\n", std::nullopt},
        // Files to refuse.
        CheckCase{"Missing", std::nullopt, "no such file"},
        CheckCase{"TooLarge",
                  "[AMP-1]\nGain_CH1=3\n" + std::string(ProfileDocument::kMaxFileBytes, ';'),
                  "too large for a settings file"},
        CheckCase{"Empty", "", kNoSection},
        CheckCase{"OtherProgram", "[Shopping]\nmilk=1\n", kNoSection},
        CheckCase{"SystemOnly", "[System]\nAMP Found=1\nAMP Select=1\nAMP Total=1\n", kNoSection},
        CheckCase{"AddressesOutsideOneToTen", "[AMP-0]\nGain_CH1=3\n[AMP-11]\nGain_CH1=3\n",
                  kNoSection},
        CheckCase{"KeysBeforeAnySection", "Gain_CH1=3\n", kNoSection},
        CheckCase{"BareSection", "[AMP-2]\n",
                  "no amplifier settings in it (section AMP-2 holds no setting key)"},
        CheckCase{"KeysOfNoChannelOrOtherPrograms",
                  "[AMP-1]\nmilk=1\nAMP Found=1\n[AMP-5]\nPhase_CH1=5\nGain_CH6=1\nGain=3\n"
                  ";Gain_CH1=5\nDelay_Time_CH5=1\n",
                  "no amplifier settings in it (sections AMP-1, AMP-5 hold no setting key)"},
        CheckCase{"SettingsKeyInOtherSection", "[AMP-3]\n[AMP-3 old]\nGain_CH1=3\n",
                  "no amplifier settings in it (section AMP-3 holds no setting key)"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(SettingsFileCheck, AFolderCannotBeRead) {
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("zov_check_folder_" + std::to_string(getpid()) + ".zov");
    fs::create_directories(folder);
    EXPECT_EQ(SettingsFileProblem(folder), folder.string() + ": cannot be read");
    fs::remove_all(folder);
}

// Every key the format writes counts on its own, whatever section of 1..10 it is in: the
// check knows the same keys as the reader and the writer.
TEST(SettingsFileCheck, EveryKeyAFileHoldsCountsAlone) {
    const fs::path path =
        fs::path(::testing::TempDir()) / ("zov_check_all_" + std::to_string(getpid()) + ".zov");
    AmpModel model;
    ASSERT_TRUE(SaveSettingsFile(model, path));
    std::ifstream in(path, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // The text is in memory by now, so the file can go before an assertion ends the test early.
    fs::remove(path);

    std::vector<std::string> keyLines;
    std::istringstream lines(text);
    bool inAmpOne = false;
    for (std::string line; std::getline(lines, line);) {
        // With the carriage return left on, the header would not equal "[AMP-1]" and no key would
        // be collected.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with('[')) {
            inAmpOne = line == "[AMP-1]";
        } else if (inAmpOne) {
            keyLines.push_back(line);
        }
    }
    // Without this count an empty list would let the loop below pass with nothing checked.
    ASSERT_EQ(keyLines.size(), kAmpSectionKeyCount);
    for (const std::string& line : keyLines) {
        const ProfileDocument document = ProfileDocument::Parse("[AMP-7]\n" + line + "\n");
        EXPECT_EQ(MissingAmpSettings(document), std::nullopt) << line;
        EXPECT_TRUE(HoldsAmpSettings(document, 7)) << line;
        // The document has no AMP-6 section, so this shows that the answer is for the address
        // asked about and not for the file as a whole.
        EXPECT_FALSE(HoldsAmpSettings(document, 6)) << line;
    }
}

}  // namespace
}  // namespace orvan
