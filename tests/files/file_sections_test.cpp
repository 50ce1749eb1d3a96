/*
 * Writes small settings files into a temporary folder and checks how two loaders judge their
 * amplifier sections. Each parameterised case varies the AMP Found and Device Info values, then
 * passes the same file to LoadAmpSection and to LoadSettingsForShow, so the two answers are pinned
 * side by side. AMP-1 stays the same throughout, and AMP-2 is the section under test. A separate
 * test at the end covers the error texts for a missing file, a missing section and a section
 * without keys.
 */
#include "files/file_sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

using testing::WriteWhole;

// What the "Device Info" of AMP-2 and the "AMP Found" of System make of section AMP-2, for the
// commands that tune or draw it and for show. AMP-1 always names a five-channel amplifier.
struct SectionCase {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::optional<std::string> ampFound;    // the value of "AMP Found"; nothing: no such key
    std::optional<std::string> deviceInfo;  // of AMP-2; nothing: no "Device Info" line
    // TakeAmpSection: the error after "<path>: ", or the channels and whether the kind is known.
    std::optional<std::string> error;
    // Neither this nor `known` is compared when `error` is set.
    std::vector<int> channels;
    bool known;
    // show: "read" (a known kind), "unknown" (an amplifier of no known kind) or "skipped".
    const char* shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SectionCase; failures then print the case's name.
void PrintTo(const SectionCase& c, std::ostream* out) {
    *out << c.name;
}

// Expected whenever the kind can't be told: all five channels are offered, with KnownKind false.
const std::vector<int> kFive{1, 2, 3, 4, 5};
const char* const kNoAmplifier =
    "no amplifier was at AMP-2 when it was written (amplifiers: AMP-1)";

class FileSectionsTest : public testing::TempFolder,
                         public ::testing::WithParamInterface<SectionCase> {};

TEST_P(FileSectionsTest, ReadsTheKindFromDeviceInfo) {
    const SectionCase& c = GetParam();
    std::string text = "[System]\n";
    if (c.ampFound) {
        text += "AMP Found=" + *c.ampFound + "\n";
    }
    // AMP-1 gives show an amplifier to list in every case; without one, a skipped AMP-2 would
    // leave it with an error and no view.
    text += "[AMP-1]\nDevice Info=64\n[AMP-2]\n";
    // The delay line keeps AMP-2 from being empty, since a section with no setting key is refused.
    text += c.deviceInfo ? "Device Info=" + *c.deviceInfo + "\n" : "Delay_Time_CH1=40\n";
    const fs::path path = dir / "car.zov";
    ASSERT_TRUE(WriteWhole(path, text));

    const LoadedAmpSection loaded = LoadAmpSection(path, 2);
    if (c.error) {
        EXPECT_FALSE(loaded.Section);
        EXPECT_EQ(loaded.Error, path.string() + ": " + *c.error);
    } else {
        // Stops the test here on failure, before the empty optional is dereferenced below.
        ASSERT_TRUE(loaded.Section) << loaded.Error;
        EXPECT_EQ(loaded.Section->Channels, c.channels);
        EXPECT_EQ(loaded.Section->KnownKind, c.known);
        EXPECT_EQ(loaded.Section->Address, 2);
    }

    const LoadedSettingsFile shown = LoadSettingsForShow(path);
    ASSERT_TRUE(shown.view) << shown.error;
    const auto has = [](const std::vector<int>& list) {
        return std::ranges::find(list, 2) != list.end();
    };
    const std::string seen = has(shown.view->addresses) ? "read"
                             : has(shown.view->unknown) ? "unknown"
                                                        : "skipped";
    EXPECT_EQ(seen, c.shown);
    EXPECT_EQ(shown.view->addresses.front(), 1);
}

// The large numbers would pass if cut to size: 65632 is 65536 + 96, 4294967392 is 2^32 + 96, and
// 4294967299 is 2^32 + 3. A Device Info of 0 is an error only beside a positive AMP Found; with 0,
// a bad value or no key there, it counts as an unknown kind.
INSTANTIATE_TEST_SUITE_P(
    Values, FileSectionsTest,
    ::testing::Values(
        SectionCase{"two_channel", "3", "96", std::nullopt, {1, 2}, true, "read"},
        SectionCase{"subwoofer", std::nullopt, "112", std::nullopt, {5}, true, "read"},
        SectionCase{"no_device_info", std::nullopt, std::nullopt, std::nullopt, kFive, false,
                    "skipped"},
        SectionCase{"empty", "3", "", std::nullopt, kFive, false, "skipped"},
        SectionCase{"words", "3", "two", std::nullopt, kFive, false, "skipped"},
        SectionCase{"plus_sign", "3", "+96", std::nullopt, kFive, false, "skipped"},
        SectionCase{"decimal_point", "3", "96.0", std::nullopt, kFive, false, "skipped"},
        SectionCase{"hexadecimal", "3", "0x60", std::nullopt, kFive, false, "skipped"},
        SectionCase{"negative", "3", "-1", std::nullopt, kFive, false, "skipped"},
        SectionCase{"over_sixteen_bits", "3", "65632", std::nullopt, kFive, false, "skipped"},
        SectionCase{"over_32_bits", "3", "4294967392", std::nullopt, kFive, false, "skipped"},
        SectionCase{"kind_nobody_named", "3", "32", std::nullopt, kFive, false, "unknown"},
        SectionCase{"zero_read_back", "3", "0", kNoAmplifier, {}, false, "skipped"},
        SectionCase{"zero_saved_without_device", "0", "0", std::nullopt, kFive, false, "skipped"},
        SectionCase{"zero_without_amp_found", std::nullopt, "0", std::nullopt, kFive, false,
                    "skipped"},
        SectionCase{"zero_with_amp_found_words", "all", "0", std::nullopt, kFive, false, "skipped"},
        SectionCase{"zero_with_amp_found_negative", "-3", "0", std::nullopt, kFive, false,
                    "skipped"},
        SectionCase{"zero_with_amp_found_over_32_bits", "4294967299", "0", std::nullopt, kFive,
                    false, "skipped"}),
    [](const ::testing::TestParamInfo<SectionCase>& info) { return info.param.name; });

// The errors of a file that holds no section to take, each naming the file.
using FileSectionsRefusalTest = testing::TempFolder;

TEST_F(FileSectionsRefusalTest, RefusesWhatIsNotThere) {
    const fs::path path = dir / "car.zov";
    EXPECT_EQ(LoadAmpSection(path, 1).Error, path.string() + ": no such file");
    ASSERT_TRUE(WriteWhole(path, "[AMP-1]\nDevice Info=64\n[AMP-3]\n"));
    EXPECT_EQ(LoadAmpSection(path, 2).Error,
              path.string() + ": no settings for AMP-2 in it (it has AMP-1)");
    // An address beyond AMP-10 gets the same answer as an absent section. AMP-3 is left out of the
    // list because it holds no key.
    EXPECT_EQ(LoadAmpSection(path, 11).Error,
              path.string() + ": no settings for AMP-11 in it (it has AMP-1)");
    ASSERT_TRUE(WriteWhole(path, "[AMP-3]\n"));
    EXPECT_EQ(LoadAmpSection(path, 3).Error,
              path.string() + ": no settings for AMP-3 in it (section AMP-3 holds no setting key)");
    EXPECT_EQ(LoadSettingsForShow(path).error,
              path.string() +
                  ": no amplifier settings in it (no AMP-1 to AMP-10 section names an amplifier "
                  "in its Device Info)");
}

}  // namespace
}  // namespace orvan
