#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/zov_file.h"
#include "model/amp_model.h"
#include "model/crossover_mode.h"
#include "model/response.h"
#include "model/response_export.h"
#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

using F = CrossoverFamily;
using S = CrossoverSlope;

// Identity words as the amplifiers give them: kind | address, and the fitted pairs.
constexpr std::uint16_t kFiveChannelAt1 = 0x0341;
constexpr std::uint16_t kFourChannelAt2 = 0x0352;
constexpr std::uint16_t kTwoChannelAt3 = 0x0163;
constexpr std::uint16_t kSubwooferAt4 = 0x0074;

// The CSV values have three decimals.
constexpr double kCsvTolerance = 0.0006;

void SetSection(ChannelSettings& channel, F family, S slope, bool highPass, bool on,
                std::uint16_t hz) {
    const std::uint8_t mode = MakeMode(family, slope, highPass, !on);
    if (highPass) {
        channel.HP_Mode_B3 = channel.HP_Mode_B4 = mode;
        channel.HP_Freq_B3 = channel.HP_Freq_B4 = hz;
    } else {
        channel.LP_Mode_B1 = channel.LP_Mode_B2 = mode;
        channel.LP_Freq_B1 = channel.LP_Freq_B2 = hz;
    }
}

// Settings a user could have made, different on every channel, so that a curve taken from
// the wrong channel, section or block shows.
void Customise(AmpRecord& record) {
    ChannelSettings& ch1 = record.Channel(1);
    SetSection(ch1, F::LinkwitzRiley, S::Db24, false, true, 200);
    SetSection(ch1, F::LinkwitzRiley, S::Db24, true, false, 20);
    ch1.Gain = 30;
    ch1.Tone = {1000, 16, 1000, 16};
    for (int band = 1; band <= kEqBandCount; ++band) {
        ch1.Band(band).EQ_Gain = 30;
    }

    ChannelSettings& ch2 = record.Channel(2);
    SetSection(ch2, F::Butterworth, S::Db12, true, true, 1000);
    SetSection(ch2, F::Butterworth, S::Db12, false, false, 20000);
    ch2.Band(3) = {3000, 100, 34};
    ch2.EQ_Status = 0xFF;
    ch2.Tone = {120, 20, 1000, 16};
    ch2.Gain = 25;

    ChannelSettings& ch3 = record.Channel(3);
    SetSection(ch3, F::Bessel, S::Db18, false, true, 5000);
    ch3.Band(5) = {200, 50, 10};  // a deep cut, but its band is switched off
    ch3.EQ_Status = 0xFF & ~0x10;
    ch3.Gain = 28;

    ChannelSettings& ch4 = record.Channel(4);
    ch4.Tone = {1000, 16, 8000, 8};
    ch4.Gain = 29;

    ChannelSettings& ch5 = record.Channel(5);
    SetSection(ch5, F::LinkwitzRiley, S::Db24, false, true, 80);
    SetSection(ch5, F::Butterworth, S::Db12, true, false, 20);
    ch5.Band(2) = {400, 150, 36};  // a boost the low-pass mostly removes
    ch5.EQ_Status = 0x3FF;
    ch5.Gain = 24;
}

// A file read back from four amplifiers (AMP-1 five-channel ... AMP-4 subwoofer), every
// one with its own settings; the other six addresses had none.
AmpModel LinkModel() {
    AmpModel model;
    for (int address = 1; address <= kAddressCount; ++address) {
        model.ResetRecord(address);
    }
    model.AmpTable[1] = kFiveChannelAt1;
    model.AmpTable[2] = kFourChannelAt2;
    model.AmpTable[3] = kTwoChannelAt3;
    model.AmpTable[4] = kSubwooferAt4;
    model.AddressMask = 0x0F;
    model.DeviceOpen = true;
    for (int address = 1; address <= 4; ++address) {
        Customise(model.Record(address));
        // Levels differ per amplifier, so a curve from the wrong section shows too.
        model.Record(address).Channel(4).Gain = static_cast<std::uint8_t>(20 + address);
    }
    return model;
}

// A file saved without a device: no amplifier is named anywhere, and AMP-1 holds what was
// edited, on all five channels.
AmpModel OfflineModel() {
    AmpModel model;
    for (int address = 1; address <= kAddressCount; ++address) {
        model.ResetRecord(address);
    }
    Customise(model.Record(1));
    return model;
}

double ExpectedDb(const AmpRecord& record, int channel, double hz) {
    return ChannelFilters(record.Channel(channel), channel, false, false).MagnitudeDb(hz);
}

// A CSV as written: the header cells, then the numbers of each row.
struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;

    // The column of a header name; fails the test when it is not there.
    std::vector<double> Column(const std::string& name) const {
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (header[i] == name) {
                std::vector<double> column;
                for (const auto& row : rows) {
                    column.push_back(row.at(i));
                }
                return column;
            }
        }
        ADD_FAILURE() << "no column " << name;
        return {};
    }
};

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) {
        cells.push_back(cell);
    }
    return cells;
}

Csv ParseCsv(const std::string& text) {
    Csv csv;
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty()) {
        ADD_FAILURE() << "empty CSV";
        return csv;
    }
    csv.header = Cells(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<double> row;
        for (const std::string& cell : Cells(lines[i])) {
            char* end = nullptr;
            row.push_back(std::strtod(cell.c_str(), &end));
            EXPECT_TRUE(!cell.empty() && *end == '\0') << "row " << i << ": '" << lines[i] << "'";
        }
        EXPECT_EQ(row.size(), csv.header.size()) << lines[i];
        csv.rows.push_back(row);
    }
    return csv;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Every cell of every channel column agrees with the model at the row's frequency.
void ExpectCurvesOf(const Csv& csv, const AmpRecord& record, const std::vector<int>& channels) {
    const std::vector<double> hz = csv.Column("Hz");
    const std::vector<double> grid = LogFrequencies(20.0, 20000.0, static_cast<int>(hz.size()));
    for (const int channel : channels) {
        SCOPED_TRACE("CH" + std::to_string(channel));
        const std::vector<double> db = csv.Column("CH" + std::to_string(channel));
        ASSERT_EQ(db.size(), hz.size());
        for (std::size_t i = 0; i < hz.size(); ++i) {
            // The frequency column is rounded to 0.01 Hz: take the model at the exact
            // grid frequency, not the printed one.
            const double exact = grid[i];
            ASSERT_NEAR(hz[i], exact, 0.005);
            ASSERT_NEAR(db[i], ExpectedDb(record, channel, exact), kCsvTolerance) << exact << " Hz";
        }
    }
}

// The row of a frequency that lies on the grid.
std::size_t RowAt(const Csv& csv, double hz) {
    const std::vector<double> column = csv.Column("Hz");
    for (std::size_t i = 0; i < column.size(); ++i) {
        if (std::abs(column[i] - hz) < 0.006) {
            return i;
        }
    }
    ADD_FAILURE() << hz << " Hz is not on the grid";
    return 0;
}

class CliResponse : public CliFolder {
  protected:
    void SetUp() override {
        CliFolder::SetUp();
        link = LinkModel();
        ASSERT_TRUE(SaveSettingsFile(link, Path("car.zov")));
        offline = OfflineModel();
        ASSERT_TRUE(SaveSettingsFile(offline, Path("offline.zov")));
    }

    AmpModel link;
    AmpModel offline;
};

TEST_F(CliResponse, CsvHoldsTheModelsCurvesOfEveryChannel) {
    // 301 points put 200 Hz and 2 kHz on the grid: 0.01 decade apart from 20 Hz.
    const CliRun run =
        Run({"response", "car.zov", "--address", "1", "--points", "301", "--csv", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Csv csv = ParseCsv(run.out);
    EXPECT_EQ(csv.header, (std::vector<std::string>{"Hz", "CH1", "CH2", "CH3", "CH4", "CH5"}));
    ASSERT_EQ(csv.rows.size(), 301u);
    EXPECT_DOUBLE_EQ(csv.rows.front()[0], 20.0);
    EXPECT_DOUBLE_EQ(csv.rows.back()[0], 20000.0);
    ExpectCurvesOf(csv, link.Record(1), {1, 2, 3, 4, 5});

    // A Linkwitz-Riley 24 dB low-pass is 6.02 dB down at its frequency, flat a decade
    // below and 80 dB down a decade above (two second-order Butterworth stages).
    const std::vector<double> ch1 = csv.Column("CH1");
    EXPECT_NEAR(ch1[RowAt(csv, 200.0)], -6.02, 0.05);
    EXPECT_NEAR(ch1[RowAt(csv, 20.0)], 0.0, 0.01);
    EXPECT_NEAR(ch1[RowAt(csv, 2000.0)], -80.0, 0.05);
    // Level code 24 is 6 dB down; the 80 Hz low-pass takes a few hundredths at 20 Hz.
    EXPECT_NEAR(csv.Column("CH5")[0], -6.0, 0.05);
    // The switched-off cut of CH3 is not drawn: at its 200 Hz only the level (2 dB down)
    // remains, the Bessel low-pass being far above.
    EXPECT_NEAR(csv.Column("CH3")[RowAt(csv, 200.0)], -2.0, 0.01);
}

TEST_F(CliResponse, ChannelsFollowTheKindTheFileNames) {
    struct Row {
        std::string file;
        int address;
        std::vector<std::string> header;
    };
    std::ofstream(Path("hand.zov")) << "[AMP-6]\nGain_CH1=20\n";
    const std::vector<Row> rows = {
        {"car.zov", 1, {"Hz", "CH1", "CH2", "CH3", "CH4", "CH5"}},
        {"car.zov", 2, {"Hz", "CH1", "CH2", "CH3", "CH4"}},
        {"car.zov", 3, {"Hz", "CH1", "CH2"}},
        {"car.zov", 4, {"Hz", "CH5"}},
        // Saved without a device, or written by hand: the file names no kind.
        {"offline.zov", 1, {"Hz", "CH1", "CH2", "CH3", "CH4", "CH5"}},
        {"hand.zov", 6, {"Hz", "CH1", "CH2", "CH3", "CH4", "CH5"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file + " AMP-" + std::to_string(row.address));
        const CliRun run = Run({"response", row.file, "--address", std::to_string(row.address),
                                "--points", "41", "--csv", "-"});
        ASSERT_EQ(run.status, 0) << run.err;
        const Csv csv = ParseCsv(run.out);
        EXPECT_EQ(csv.header, row.header);
        EXPECT_EQ(csv.rows.size(), 41u);
    }

    // Each section is read for its own amplifier: AMP-2's CH4 level differs from AMP-1's,
    // and AMP-4's CH5 is the subwoofer's.
    const auto csvOf = [&](const std::string& file, int address) {
        return ParseCsv(Run({"response", file, "--address", std::to_string(address), "--points",
                             "41", "--csv", "-"})
                            .out);
    };
    ExpectCurvesOf(csvOf("car.zov", 2), link.Record(2), {1, 2, 3, 4});
    ExpectCurvesOf(csvOf("car.zov", 4), link.Record(4), {5});
    // Without a kind every channel's settings are taken, channel 5 included.
    ExpectCurvesOf(csvOf("offline.zov", 1), offline.Record(1), {1, 2, 3, 4, 5});
    // A key the file leaves out takes its default: everything flat, CH1 at level 20.
    const Csv hand = csvOf("hand.zov", 6);
    for (const double db : hand.Column("CH1")) {
        EXPECT_NEAR(db, -10.0, kCsvTolerance);
    }
    for (const double db : hand.Column("CH3")) {
        EXPECT_NEAR(db, 0.0, kCsvTolerance);
    }
}

TEST_F(CliResponse, ChannelOptionKeepsOneCurve) {
    const CliRun all =
        Run({"response", "car.zov", "--address", "2", "--points", "61", "--csv", "-"});
    const CliRun one = Run({"response", "car.zov", "--address", "2", "--channel", "3", "--points",
                            "61", "--csv", "-"});
    ASSERT_EQ(all.status, 0) << all.err;
    ASSERT_EQ(one.status, 0) << one.err;
    const Csv allCsv = ParseCsv(all.out);
    const Csv oneCsv = ParseCsv(one.out);
    EXPECT_EQ(oneCsv.header, (std::vector<std::string>{"Hz", "CH3"}));
    EXPECT_EQ(oneCsv.Column("Hz"), allCsv.Column("Hz"));
    EXPECT_EQ(oneCsv.Column("CH3"), allCsv.Column("CH3"));
    // Channel 5 of the subwoofer is its only one.
    const CliRun sub = Run(
        {"response", "car.zov", "--address", "4", "--channel", "5", "--points", "2", "--csv", "-"});
    ASSERT_EQ(sub.status, 0) << sub.err;
    EXPECT_EQ(Lines(sub.out).front(), "Hz,CH5");
}

TEST_F(CliResponse, DefaultPointsWrittenToAFile) {
    const CliRun run = Run({"response", "car.zov", "--address", "3", "--csv", "amp3.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "response: CH1, CH2 of AMP-3 written to amp3.csv\n");
    const Csv csv = ParseCsv(ReadWhole(Path("amp3.csv")));
    EXPECT_EQ(csv.rows.size(), 500u);
    ExpectCurvesOf(csv, link.Record(3), {1, 2});
    // Written again over the old one, whole.
    const CliRun again = Run({"response", "car.zov", "--address", "3", "--channel", "2", "--points",
                              "2", "--csv", "amp3.csv"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Lines(ReadWhole(Path("amp3.csv"))).size(), 3u);
}

TEST_F(CliResponse, SvgIsAChartWithOnePathPerChannel) {
    const CliRun run = Run({"response", "car.zov", "--address", "1", "--svg", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("<?xml", 0), 0u);
    EXPECT_NE(run.out.find("<svg "), std::string::npos);
    EXPECT_EQ(Count(run.out, "<path "), 5u);
    for (int channel = 1; channel <= 5; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(Count(run.out, "<path stroke=\"" + std::string(ChannelColour(channel)) + "\""),
                  1u);
        EXPECT_NE(run.out.find(">CH" + std::to_string(channel) + "<"), std::string::npos);
    }
    EXPECT_NE(run.out.find("AMP-1 (five-channel), car.zov"), std::string::npos);

    // The same chart into a file, and that file is well-formed XML.
    const CliRun toFile = Run({"response", "car.zov", "--address", "1", "--svg", "amp1.svg"});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "response: CH1, CH2, CH3, CH4, CH5 of AMP-1 written to amp1.svg\n");
    EXPECT_EQ(ReadWhole(Path("amp1.svg")), run.out);
    const std::string lint = "xmllint --noout '" + Path("amp1.svg").string() + "' 2>&1";
    EXPECT_EQ(std::system(lint.c_str()), 0) << "xmllint (scripts/deps.sh) rejects the chart";

    const CliRun one =
        Run({"response", "car.zov", "--address", "1", "--channel", "4", "--svg", "-"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Count(one.out, "<path "), 1u);
    EXPECT_EQ(Count(one.out, "<path stroke=\"" + std::string(ChannelColour(4)) + "\""), 1u);
}

TEST_F(CliResponse, MistakesAreRefusedInOneLine) {
    std::ofstream(Path("notes.txt")) << "[Shopping]\nmilk=1\n";
    fs::create_directory(Path("folder.zov"));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // the whole line after "orvan-cli: ", or a part of it
    };
    const std::string png =
        "--png is not available in the command-line tool; write --svg and convert it, or "
        "export PNG from the window's Frequency Response view";
    const std::vector<Case> cases = {
        {{"response", "missing.zov", "--address", "1", "--csv", "-"}, "missing.zov: no such file"},
        {{"response", "folder.zov", "--address", "1", "--csv", "-"}, "folder.zov: cannot be read"},
        {{"response", "notes.txt", "--address", "1", "--csv", "-"},
         "notes.txt: no settings for AMP-1 in it (no AMP-1 to AMP-10 section)"},
        {{"response", "car.zov", "--address", "7", "--csv", "-"},
         "car.zov: no amplifier was at AMP-7 when it was written (amplifiers: AMP-1, AMP-2, "
         "AMP-3, AMP-4)"},
        {{"response", "car.zov", "--address", "2", "--channel", "5", "--csv", "-"},
         "AMP-2 in car.zov is a four-channel amplifier without CH5 (it has CH1-CH4)"},
        {{"response", "car.zov", "--address", "4", "--channel", "1", "--csv", "-"},
         "AMP-4 in car.zov is a subwoofer amplifier without CH1 (it has CH5)"},
        {{"response", "car.zov", "--address", "0", "--csv", "-"},
         "--address: expected a number from 1 to 10, not '0'"},
        {{"response", "car.zov", "--address", "11", "--csv", "-"},
         "--address: expected a number from 1 to 10, not '11'"},
        {{"response", "car.zov", "--address", "1x", "--csv", "-"}, "--address"},
        {{"response", "car.zov", "--csv", "-"}, "--address"},
        {{"response", "--address", "1", "--csv", "-"}, "FILE"},
        {{"response", "car.zov", "--address", "1", "--channel", "6", "--csv", "-"},
         "--channel: expected a number from 1 to 5, not '6'"},
        {{"response", "car.zov", "--address", "1", "--channel", "0", "--csv", "-"},
         "--channel: expected a number from 1 to 5, not '0'"},
        {{"response", "car.zov", "--address", "1", "--points", "1", "--csv", "-"},
         "--points: expected a number from 2 to 10000, not '1'"},
        {{"response", "car.zov", "--address", "1", "--points", "10001", "--csv", "-"},
         "--points: expected a number from 2 to 10000, not '10001'"},
        {{"response", "car.zov", "--address", "1", "--points", "2.5", "--csv", "-"},
         "--points: expected a number from 2 to 10000, not '2.5'"},
        {{"response", "car.zov", "--address", "1"},
         "response needs one of --csv OUT, --svg OUT or --png OUT"},
        {{"response", "car.zov", "--address", "1", "--csv", "-", "--svg", "a.svg"},
         "response writes one output: give only one of --csv, --svg and --png"},
        {{"response", "car.zov", "--address", "1", "--csv", "a.csv", "--csv", "b.csv"}, "--csv"},
        {{"response", "car.zov", "--address", "1", "--png", "a.png", "--svg", "a.svg"},
         "response writes one output"},
        {{"response", "car.zov", "--address", "1", "--csv", ""},
         "--csv: needs a file name, or - for standard output"},
        {{"response", "car.zov", "--address", "1", "--svg", "no/such/folder/a.svg"},
         "cannot write no/such/folder/a.svg"},
        {{"response", "car.zov", "--address", "1", "--csv", "folder.zov"},
         "cannot write folder.zov"},
        {{"response", "car.zov", "--address", "1", "--csv", "./car.zov"},
         "./car.zov is the settings file being read; choose another output"},
    };
    const std::string before = ReadWhole(Path("car.zov"));
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) {
            shown += "[" + a + "] ";
        }
        SCOPED_TRACE(shown);
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("orvan-cli: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // PNG is refused with the way to get one, whatever else is right on the line.
    const CliRun pngRun = Run({"response", "car.zov", "--address", "1", "--png", "a.png"});
    EXPECT_EQ(pngRun.status, 1);
    EXPECT_EQ(pngRun.out, "");
    EXPECT_EQ(pngRun.err, "orvan-cli: " + png + "\n");
    // Nothing was written anywhere, and the settings file is as it was.
    EXPECT_EQ(ReadWhole(Path("car.zov")), before);
    for (const char* name : {"a.csv", "b.csv", "a.svg", "a.png"}) {
        EXPECT_FALSE(fs::exists(Path(name))) << name;
    }
    EXPECT_TRUE(fs::is_empty(Path("folder.zov")));
}

}  // namespace
}  // namespace orvan::clitest
