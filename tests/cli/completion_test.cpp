/*
 * Runs the completion script in a real bash and compares what it offers with lists written here or
 * taken from the parameter table. Bash() writes a script into the test's temporary folder, runs it
 * there and returns its output and exit status. Complete() builds on it to play bash's own part:
 * it fills in the COMP_ variables, calls the registered function and reads COMPREPLY back line by
 * line. File names are completed from `dir`, because the script makes that folder current first.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/parameter_table.h"
#include "tests/support/temp_folder.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

struct BashRun {
    // Stays -1 when the pipe could not be opened; Bash also sets it when the child did not end by
    // exiting.
    int status = -1;
    std::string out;  // stdout and stderr together
};

// The completion script orvan-cli installs, as bash reads it.
class BashCompletion : public testing::TempFolder {
  protected:
    BashRun Bash(const std::string& script) const {
        const fs::path file = dir / "script.sh";
        {
            // The inner block closes the file, so that its whole text is written out before bash
            // reads it. Exit codes 97 to 99 in these scripts tell a failed preparation from a
            // wrong completion.
            std::ofstream out(file);
            out << "cd '" << dir.string() << "' || exit 99\n" << script;
        }
        // popen gives back stdout alone, so stderr is joined to it; the two options keep the
        // user's own start-up files from changing the result. The path stands in single quotes and
        // so may hold spaces but no single quote.
        const std::string command = "bash --norc --noprofile '" + file.string() + "' 2>&1";
        BashRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "cannot start bash";
            return run;
        }
        char buffer[4096];
        for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            run.out.append(buffer, got);
        }
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // What completing the last of `words` offers, sorted: the script is sourced, then its
    // function for orvan-cli (whatever `complete -p` names) is called as bash calls it.
    std::vector<std::string> Complete(const std::vector<std::string>& words) const {
        std::string array;
        for (const std::string& word : words) {
            // Quoting keeps blanks and brackets away from the shell, and turns an empty word into
            // '', which still counts: the cursor then stands on a new, empty word. A word may not
            // hold a single quote.
            array += " '" + word + "'";
        }
        // COMP_CWORD is the index of the last word, 4 for "orvan-cli set 1 1 lp.", and the
        // function gets the command, that word and the one before it. The script's last line
        // prints nothing for an empty COMPREPLY, since printf without further arguments would
        // still print an empty line, which would look like an offer.
        const BashRun run =
            Bash("source '" ORVAN_CLI_COMPLETION
                 "' || exit 98\n"
                 "function=$(complete -p orvan-cli | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')\n"
                 "[ -n \"$function\" ] || exit 97\n"
                 "COMP_WORDS=(" +
                 array +
                 ")\n"
                 "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                 "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
                 "COMP_POINT=${#COMP_LINE}\n"
                 "COMPREPLY=()\n"
                 "\"$function\" orvan-cli \"${COMP_WORDS[COMP_CWORD]}\" "
                 "\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                 "[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\"\n");
        EXPECT_EQ(run.status, 0) << run.out;
        std::vector<std::string> offered;
        std::size_t start = 0;
        for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos;
             start = end + 1) {
            offered.push_back(run.out.substr(start, end - start));
        }
        // Sorted as text, with duplicates kept, so a word offered twice fails the comparison.
        std::ranges::sort(offered);
        return offered;
    }
};

TEST_F(BashCompletion, TheScriptIsValidBash) {
    const BashRun run = Bash("bash -n '" ORVAN_CLI_COMPLETION "'\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

TEST_F(BashCompletion, SetCompletesTheLowPassParameters) {
    EXPECT_EQ(Complete({"orvan-cli", "set", "1", "1", "lp."}),
              (std::vector<std::string>{"lp.family", "lp.frequency", "lp.slope"}));
}

// The script spells the names out itself; any name the program adds or renames must be
// added there too.
TEST_F(BashCompletion, OffersExactlyTheParametersSetTakes) {
    std::vector<std::string> names = ParameterNames();
    std::ranges::sort(names);
    EXPECT_EQ(Complete({"orvan-cli", "set", "1", "1", ""}), names);
    // A negative value is a value, not an option: the next word is a parameter again.
    EXPECT_EQ(Complete({"orvan-cli", "--yes", "set", "1", "1", "gain", "-6", ""}), names);
    std::vector<std::string> kept;
    std::ranges::copy_if(names, std::back_inserter(kept),
                         [](const std::string& name) { return IsKept(*FindParameter(name)); });
    // The expected list is not narrowed by channel: a kept name belongs in it even if CH3 lacks
    // that parameter.
    EXPECT_EQ(Complete({"orvan-cli", "get", "1", "3", ""}), kept);
}

TEST_F(BashCompletion, CompletesCommandsOptionsValuesAndFiles) {
    std::ofstream(dir / "car.zov") << "[AMP-1]\n";
    fs::create_directory(dir / "configs");
    // A name that is also a glob pattern matching the other one.
    std::ofstream(dir / "old car1.zov") << "[AMP-1]\n";
    // Expanded without quotes, this name could be split at the blank or replaced by old car1.zov;
    // the apply case for "old" expects both names whole and once.
    std::ofstream(dir / "old car[1].zov") << "[AMP-1]\n";
    using Words = std::vector<std::string>;
    // The last of `words` is completed, and `offered` is in text order, so 6 comes after 24. An
    // empty `offered` demands silence, as for a gain or a third argument of diff. A "d" gives
    // commands, but after --simulate it gives demo, so the script has to know which options take a
    // value.
    const struct {
        Words words;
        Words offered;
    } cases[] = {
        {{"orvan-cli", "d"}, {"diff", "dump"}},
        {{"orvan-cli", "--simulate", "demo", "--virtual-time", "g"}, {"get"}},
        {{"orvan-cli", "--simulate", "d"}, {"demo"}},
        {{"orvan-cli", "--vir"}, {"--virtual-time"}},
        {{"orvan-cli", "set", "--st"}, {"--store"}},
        {{"orvan-cli", "diff", "--j"}, {"--json"}},
        {{"orvan-cli", "set", "1", "1", "lp.slope", ""}, {"12", "18", "24", "6"}},
        {{"orvan-cli", "set", "2", "3", "eq.4", "o"}, {"off", "on"}},
        {{"orvan-cli", "set", "2", "3", "lp.family", "b"}, {"bessel", "butterworth"}},
        {{"orvan-cli", "set", "2", "3", "eq.flat", ""}, {"on"}},
        {{"orvan-cli", "set", "2", "3", "gain", ""}, {}},
        {{"orvan-cli", "set", "2", ""}, {}},
        {{"orvan-cli", "get", "1", "1", "mu"}, {}},
        {{"orvan-cli", "diff", "a"}, {"amps"}},
        {{"orvan-cli", "diff", "amps", "c"}, {"car.zov", "configs"}},
        {{"orvan-cli", "diff", "amps", "car.zov", "c"}, {}},
        {{"orvan-cli", "show", "ca"}, {"car.zov"}},
        {{"orvan-cli", "apply", "old"}, {"old car1.zov", "old car[1].zov"}},
        {{"orvan-cli", "--trace", "c"}, {"car.zov", "configs"}},
        {{"orvan-cli", "slot", ""}, {"read", "save"}},
        {{"orvan-cli", "slot", "save", ""}, {"1", "2", "3", "4"}},
        {{"orvan-cli", "a"}, {"align", "apply"}},
        {{"orvan-cli", "fi"}, {"fit-eq"}},
        {{"orvan-cli", "fit-eq", "--max"}, {"--max-boost", "--max-cut"}},
        {{"orvan-cli", "fit-eq", "car.zov", "c"}, {"car.zov", "configs"}},
        {{"orvan-cli", "fit-eq", "car.zov", "--out", "c"}, {"car.zov", "configs"}},
        {{"orvan-cli", "import-filters", "car.zov", "room.txt", "c"}, {}},
        {{"orvan-cli", "align", "--unit", ""}, {"cm", "in"}},
        {{"orvan-cli", "align", "car.zov", "--distances", "CH1=90", "c"}, {}},
        {{"orvan-cli", "me"}, {"measure"}},
        {{"orvan-cli", "--sim-c"}, {"--sim-car"}},
        {{"orvan-cli", "--simulate", "demo", "--sim-car", "c"}, {"car.zov", "configs"}},
        {{"orvan-cli", "measure", "--a"}, {"--address", "--audio"}},
        {{"orvan-cli", "measure", "--audio", ""}, {"pipewire", "sim"}},
        {{"orvan-cli", "measure", "--calibration", "c"}, {"car.zov", "configs"}},
        {{"orvan-cli", "measure", "--playback", "c"}, {}},
        {{"orvan-cli", "measure", "--level", "-20", "--l"}, {"--level", "--loopback"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(Complete(c.words), c.offered);
    }
}

// --verify is offered where a command sends settings, and nowhere else.
TEST_F(BashCompletion, OffersVerifyToTheCommandsThatSendSettings) {
    using Words = std::vector<std::string>;
    // --ver is the start of both options; --version among the offers shows that options were
    // completed at all, so a missing --verify means something.
    const Words both = {"--verify", "--version"};
    const Words versionOnly = {"--version"};
    const struct {
        Words words;
        Words offered;
    } cases[] = {
        {{"orvan-cli", "apply", "car.zov", "--ver"}, both},
        {{"orvan-cli", "store", "--ver"}, both},
        {{"orvan-cli", "reset", "1", "--ver"}, both},
        {{"orvan-cli", "link", "2", "--ver"}, both},
        {{"orvan-cli", "slot", "read", "1", "--ver"}, both},
        {{"orvan-cli", "--yes", "set", "1", "3", "gain", "-6", "--ver"}, both},
        {{"orvan-cli", "slot", "save", "1", "--ver"}, versionOnly},
        {{"orvan-cli", "scan", "--ver"}, versionOnly},
        {{"orvan-cli", "dump", "car.zov", "--ver"}, versionOnly},
        {{"orvan-cli", "get", "1", "--ver"}, versionOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(Complete(c.words), c.offered);
    }
}

}  // namespace
}  // namespace orvan
