/*
 * Holds the command table, the CliCommand enum and the argument parser against each other. One
 * sample line per command goes through ParseCli and has to come back as the command whose row
 * names its first words. After that the help the parser prints, at program, group and command
 * level, is searched for the texts stored in the rows.
 */
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace orvan {
namespace {

// argv gets the program name in front, as main would receive it, then pointers into `words`.
// Callers pass temporaries and read the result later, so a ParsedCli has to own its text.
ParsedCli Parse(const std::vector<std::string>& words) {
    std::vector<const char*> argv{"orvan-cli"};
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    return ParseCli(static_cast<int>(argv.size()), argv.data());
}

// Splits at white space: "slot save" gives two words, and repeated blanks give no empty ones. An
// empty name would give an empty vector, on which front() and back() are undefined.
std::vector<std::string> Words(std::string_view name) {
    std::istringstream in{std::string(name)};
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// One command line each command takes, to see the parser lead to its row.
const std::map<CliCommand, std::vector<std::string>> kLines = {
    {CliCommand::Scan, {"scan"}},
    {CliCommand::Dump, {"dump", "car.zov"}},
    {CliCommand::Apply, {"apply", "car.zov"}},
    {CliCommand::Store, {"store"}},
    {CliCommand::Reset, {"reset", "2"}},
    {CliCommand::Link, {"link", "2"}},
    {CliCommand::SlotSave, {"slot", "save", "1"}},
    {CliCommand::SlotRead, {"slot", "read", "4"}},
    {CliCommand::Show, {"show", "car.zov"}},
    {CliCommand::Response, {"response", "car.zov", "--address", "1", "--csv", "-"}},
    {CliCommand::Get, {"get", "1"}},
    {CliCommand::Set, {"set", "1", "2", "gain", "-6"}},
    {CliCommand::Diff, {"diff", "a.zov", "amps"}},
    {CliCommand::FitEq,
     {"fit-eq", "car.zov", "m.txt", "--address", "1", "--channel", "1", "--range", "20:200",
      "--out", "o.zov"}},
    {CliCommand::ImportFilters,
     {"import-filters", "car.zov", "f.txt", "--address", "1", "--channel", "2", "--out", "o.zov"}},
    {CliCommand::Align,
     {"align", "car.zov", "--address", "1", "--distances", "1=90", "--out", "o.zov"}},
    {CliCommand::Measure, {"measure", "--address", "1", "--channel", "1", "--out", "m.txt"}},
};

TEST(CommandTable, EveryCommandHasExactlyOneRowUnderItsOwnName) {
    std::map<CliCommand, int> rows;
    std::set<std::string_view> names;
    for (const CommandRow& row : CommandRows()) {
        ++rows[row.command];
        EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
        // Addresses are compared, not contents, so RowOf has to hand out the row in the table
        // itself and not a copy.
        EXPECT_EQ(&RowOf(row.command), &row) << row.name;
    }
    // Measure has to stay the last enumerator, counted from 0: 17 lines match 16 + 1. A command
    // added before it fails here until it has a line; one added after it needs its own name put
    // here.
    ASSERT_EQ(kLines.size(), static_cast<std::size_t>(CliCommand::Measure) + 1);
    for (const auto& [command, line] : kLines) {
        EXPECT_EQ(rows[command], 1) << line.front();
        const ParsedCli parsed = Parse(line);
        ASSERT_TRUE(parsed.request) << line.front() << ": " << parsed.error;
        EXPECT_EQ(parsed.request->command, command) << line.front();
        const std::vector<std::string> name = Words(RowOf(command).name);
        // std::equal reads as many words from `line` as the name has, so the name may not be
        // longer.
        ASSERT_LE(name.size(), line.size());
        EXPECT_TRUE(std::equal(name.begin(), name.end(), line.begin())) << line.front();
    }
}

// Every row's summary is in the help of the word above it (the program's, or the group's), and
// its own --help ends with its footer, examples and all.
TEST(CommandTable, EveryRowIsReachableThroughHelp) {
    const ParsedCli program = Parse({"--help"});
    ASSERT_EQ(program.exitCode, 0);
    for (const CommandGroupRow& group : CommandGroupRows()) {
        EXPECT_NE(program.out.find(std::string(group.summary)), std::string::npos) << group.name;
    }
    for (const CommandRow& row : CommandRows()) {
        std::vector<std::string> words = Words(row.name);
        // A one-word command is listed in the program's help, "slot save" in what slot --help
        // prints.
        const std::string above =
            words.size() == 1 ? program.out : Parse({words.front(), "--help"}).out;
        EXPECT_NE(above.find(words.back()), std::string::npos) << row.name;
        EXPECT_NE(above.find(row.summary), std::string::npos) << row.name;

        words.push_back("--help");
        const ParsedCli own = Parse(words);
        EXPECT_EQ(own.exitCode, 0) << row.name;
        EXPECT_TRUE(own.error.empty()) << row.name << ": " << own.error;
        const std::string footer = CommandFooter(row);
        ASSERT_GE(own.out.size(), footer.size()) << row.name;
        EXPECT_NE(own.out.find(footer), std::string::npos) << row.name;
        EXPECT_NE(own.out.find("Examples:\n" + std::string(row.examples)), std::string::npos)
            << row.name;
    }
}

}  // namespace
}  // namespace orvan
