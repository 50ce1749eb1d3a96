/*
 * Saves simulated buses to state files and loads them again, in a temporary folder of its own for
 * nearly every case. Success is judged by comparing snapshots of the buses, and failure by the
 * reason returned and by what is left behind: no temporary file after a save, an unchanged bus
 * after a load. Loads go into a bus that already has other contents, so that equal snapshots can
 * only come from the file.
 */
#include "app/sim_state_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/sim_state.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/temp_folder.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using simtest::MarkedBus;
using simtest::OtherBus;
using simtest::Snapshot;

class SimStateFiles : public testing::TempFolder {
  protected:
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on return. The folder must already exist.
    void WriteText(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Bare file names in whatever order the file system gives them; a case that expects more than
    // one has to sort them.
    std::vector<fs::path> Entries() {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(dir)) {
            entries.push_back(entry.path().filename());
        }
        return entries;
    }
};

TEST_F(SimStateFiles, SaveThenLoadRoundTripsWithoutLeavingTemporaryFiles) {
    const fs::path path = dir / "state.json";
    const SimulatedBus original = MarkedBus();
    ASSERT_EQ(SaveSimState(original, path), std::nullopt);
    // The state file must be the only entry; a leftover temporary file would show up here.
    EXPECT_EQ(Entries(), std::vector<fs::path>{"state.json"});

    SimulatedBus loaded = OtherBus();
    const auto error = LoadSimState(path, loaded);
    // The message is evaluated only when the assertion fails, so an empty error is not
    // dereferenced.
    ASSERT_EQ(error, std::nullopt) << *error;
    EXPECT_EQ(Snapshot(loaded), Snapshot(original));
}

TEST_F(SimStateFiles, SaveReplacesAnOlderFile) {
    const fs::path path = dir / "state.json";
    // Far longer than the new state, which has 2 * (219 + 132) = 702 words. Old text left behind
    // the new document would make it invalid JSON and fail the load.
    WriteText(path, std::string(500000, 'x'));
    SimulatedBus small;
    ASSERT_TRUE(small.AddAmplifier(2, AmpKind::TwoChannel));
    ASSERT_EQ(SaveSimState(small, path), std::nullopt);
    SimulatedBus loaded = OtherBus();
    ASSERT_EQ(LoadSimState(path, loaded), std::nullopt);
    EXPECT_EQ(Snapshot(loaded), Snapshot(small));
    EXPECT_EQ(Entries(), std::vector<fs::path>{"state.json"});
}

TEST_F(SimStateFiles, SaveFailsCleanlyWhereNoFileCanBeWritten) {
    const SimulatedBus bus = MarkedBus();
    fs::create_directory(dir / "occupied");
    // In the first case the parent folder is missing; in the second the target itself is a folder,
    // which a file cannot replace.
    const fs::path cases[] = {dir / "missing" / "state.json", dir / "occupied"};
    for (const fs::path& path : cases) {
        const auto error = SaveSimState(bus, path);
        EXPECT_TRUE(error.has_value() && !error->empty()) << path;
    }
    EXPECT_EQ(Entries(), std::vector<fs::path>{"occupied"}) << "no temporary file left";
    // Nothing may have been put inside the folder that stands in the way either.
    EXPECT_TRUE(fs::is_empty(dir / "occupied"));
}

// A folder that nobody may write into, root included: the reason names the state file.
TEST_F(SimStateFiles, SaveIntoAFolderThatCannotBeWrittenIsReported) {
    // The proc file system lets nobody create ordinary files, so this fails for root too, where a
    // folder without write permission would not.
    const fs::path path = "/proc/orvan-state.json";
    const auto error = SaveSimState(MarkedBus(), path);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind("cannot create a temporary file next to /proc/orvan-state.json: ", 0),
              0u)
        << *error;
    EXPECT_FALSE(fs::exists(path));
}

// Someone who can write into the folder plants links at the names a save might use for its
// temporary file, the one named after the process among them. The save must go round them:
// the links stay, and what they point at is neither written nor created.
TEST_F(SimStateFiles, SaveNeverWritesThroughALinkPlantedAtATemporaryName) {
    const fs::path path = dir / "state.json";
    WriteText(dir / "precious.txt", "keep me");
    const fs::path guessed = dir / ("state.json.tmp." + std::to_string(::getpid()));
    // This link leads to an existing file, so writing through it would change the text checked
    // below.
    fs::create_symlink(dir / "precious.txt", guessed);
    // This one dangles: opening it for creation would make the target appear, which is checked
    // below.
    fs::create_symlink(dir / "created-by-the-save.txt", dir / "state.json.tmp.XXXXXX");

    const SimulatedBus original = MarkedBus();
    ASSERT_EQ(SaveSimState(original, path), std::nullopt);
    ASSERT_EQ(SaveSimState(original, path), std::nullopt);  // and replacing it, too

    EXPECT_TRUE(fs::is_symlink(guessed));
    EXPECT_TRUE(fs::is_symlink(dir / "state.json.tmp.XXXXXX"));
    EXPECT_EQ(testing::ReadWhole(dir / "precious.txt"), "keep me");
    EXPECT_FALSE(fs::exists(dir / "created-by-the-save.txt"));
    // The state itself must be a file of its own, not one of the links moved into place.
    EXPECT_FALSE(fs::is_symlink(path));
    std::vector<fs::path> entries = Entries();
    // In byte order digits come before "X", so the name with the process number sorts ahead of the
    // one ending in XXXXXX.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<fs::path>{"precious.txt", "state.json", guessed.filename(),
                                              "state.json.tmp.XXXXXX"}))
        << "no temporary file left";
    SimulatedBus loaded = OtherBus();
    ASSERT_EQ(LoadSimState(path, loaded), std::nullopt);
    EXPECT_EQ(Snapshot(loaded), Snapshot(original));
}

// The temporary file is private until it takes the state's place; a state replaced keeps
// the permissions its owner gave it.
TEST_F(SimStateFiles, AReplacedStateKeepsItsPermissions) {
    const fs::path path = dir / "state.json";
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(2, AmpKind::TwoChannel));
    ASSERT_EQ(SaveSimState(bus, path), std::nullopt);
    // A new state is readable and writable by its owner only (0600). The mask leaves out the
    // set-id and sticky bits.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Now 0644, which differs from what a new file gets, so the second save has to carry it over.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    ASSERT_EQ(SaveSimState(bus, path), std::nullopt);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(SimStateFiles, LoadFailuresLeaveTheBusUnchanged) {
    const std::string good = SimStateToJson(MarkedBus());
    // The first third of a valid document ends before its outer brace closes, so parsing fails.
    WriteText(dir / "truncated.json", good.substr(0, good.size() / 3));
    WriteText(dir / "empty.json", "");
    // Valid JSON with the right format and version, so it is refused only when the amplifiers are
    // read.
    WriteText(dir / "wrong.json",
              R"({"format": "orvan-sim-state", "version": 1, "amplifiers": 3})");
    // A path that exists but is no regular file.
    fs::create_directory(dir / "folder.json");
    const fs::path cases[] = {dir / "absent.json", dir / "truncated.json", dir / "empty.json",
                              dir / "wrong.json", dir / "folder.json"};
    for (const fs::path& path : cases) {
        SimulatedBus bus = OtherBus();
        // Taken anew for each path, so one failing load cannot hide behind another.
        const auto before = Snapshot(bus);
        const auto error = LoadSimState(path, bus);
        ASSERT_TRUE(error.has_value()) << path;
        EXPECT_NE(error->find(path.filename().string()), std::string::npos)
            << "the reason names the file: " << *error;
        EXPECT_EQ(Snapshot(bus), before) << path;
    }
}

}  // namespace
}  // namespace orvan
