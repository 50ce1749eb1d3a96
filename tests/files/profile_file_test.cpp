/*
 * Exercises ProfileDocument, a text of [section] headers and key=value lines that is edited in
 * memory and saved to disk, along with the one-call helpers ReadProfileString and
 * WriteProfileString. The first part parses texts and compares Get with the stored value or the
 * default. The second applies Set calls, compares the whole text byte for byte and parses it again
 * to see that it reads back. The last part works on real files, mostly in the fixture's folder
 * "dir", where a refused or failed save must leave the old bytes and no extra entry. Tests that
 * change the umask or the file size limit put the old setting back, since both belong to the whole
 * process.
 */
#include "files/profile_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// ---------------------------------------------------------------------------------------
// Reading

struct ReadCase {
    const char* name;
    std::string text;
    std::string section;
    std::string key;
    // Handed to Get as the fallback. Most cases use "d", which is no stored value, so a failed
    // lookup cannot pass for a hit.
    std::string def;
    std::string expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// reports, rather than a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, GivesTheValueOrTheDefault) {
    const ReadCase& c = GetParam();
    const ProfileDocument document = ProfileDocument::Parse(c.text);
    EXPECT_EQ(document.Get(c.section, c.key, c.def), c.expected);
}

// Get returns at most 99 bytes, so this is the longest value that comes back whole. With "yz"
// appended it is 101 bytes long and comes back as k99 again, and a default is cut in the same way.
const std::string k99(99, 'x');
// Ctrl-Z, the end-of-file mark of DOS.
const std::string kCtrlZ = "\x1a";
// Gain_CH1 stands only under AMP-1, so asking for it under System must give the default: a lookup
// may not stray into the next section.
const std::string kAmp = "[System]\nAMP Found=3\n[AMP-1]\nGain_CH1=30\nGain_CH2=12\n";

// The cases fix an order for reading a value: trim blanks, strip one pair of matching quotes, cut
// to 99 bytes. For k= " a b " the outer blanks go first, then the quotes, and the blanks inside
// them stay. With quotes around 101 bytes, cutting first would lose the closing quote and leave
// the opening one in the result. Texts with a NUL inside carry the s suffix, because a plain
// literal turned into a string would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadTest,
    ::testing::Values(
        ReadCase{"ExactNames", kAmp, "AMP-1", "Gain_CH2", "d", "12"},
        ReadCase{"KeyInOtherCase", kAmp, "AMP-1", "gAIN_ch2", "d", "12"},
        ReadCase{"SectionInOtherCase", kAmp, "amp-1", "Gain_CH1", "d", "30"},
        ReadCase{"KeyWithBlank", kAmp, "System", "amp found", "d", "3"},
        ReadCase{"BlanksAroundKeyAndValue", "[A]\n \t Gain_CH1 \t=  \t30 \t \n", "A", "Gain_CH1",
                 "d", "30"},
        ReadCase{"BlanksInsideHeader", "  [ AMP-1 ]  \nk=1\n", "AMP-1", "k", "d", "1"},
        ReadCase{"BlanksAroundAskedNames", kAmp, "  AMP-1\t", " Gain_CH1 ", "d", "30"},
        ReadCase{"BlanksInsideValueKept", "[A]\nk= a  b \n", "A", "k", "d", "a  b"},
        ReadCase{"DoubleQuotes", "[A]\nk=\"abc\"\n", "A", "k", "d", "abc"},
        ReadCase{"SingleQuotes", "[A]\nk='abc'\n", "A", "k", "d", "abc"},
        ReadCase{"QuotesKeepInnerBlanks", "[A]\nk= \" a b \" \n", "A", "k", "d", " a b "},
        ReadCase{"EmptyQuotes", "[A]\nk=\"\"\n", "A", "k", "d", ""},
        ReadCase{"MismatchedQuotes", "[A]\nk=\"abc'\n", "A", "k", "d", "\"abc'"},
        ReadCase{"OnlyOpeningQuote", "[A]\nk=\"abc\n", "A", "k", "d", "\"abc"},
        ReadCase{"LoneQuote", "[A]\nk=\"\n", "A", "k", "d", "\""},
        ReadCase{"QuoteInsideValue", "[A]\nk=a\"b\"\n", "A", "k", "d", "a\"b\""},
        ReadCase{"EmptyValueIsNotMissing", "[A]\nk=\n", "A", "k", "d", ""},
        ReadCase{"EqualsInValue", "[A]\nk=a=b\n", "A", "k", "d", "a=b"},
        ReadCase{"Exactly99Kept", "[A]\nk=" + k99 + "\n", "A", "k", "d", k99},
        ReadCase{"LongValueCutTo99", "[A]\nk=" + k99 + "yz\n", "A", "k", "d", k99},
        ReadCase{"QuotesStrippedBeforeCut", "[A]\nk=\"" + k99 + "yz\"\n", "A", "k", "d", k99},
        ReadCase{"MissingFileText", "", "A", "k", "def", "def"},
        ReadCase{"MissingSection", kAmp, "AMP-2", "Gain_CH1", "30", "30"},
        ReadCase{"MissingKey", kAmp, "AMP-1", "Gain_CH3", "7", "7"},
        ReadCase{"KeyOfAnotherSection", kAmp, "System", "Gain_CH1", "d", "d"},
        ReadCase{"DefaultLosesTrailingBlanks", kAmp, "X", "k", "  dflt \t ", "  dflt"},
        ReadCase{"DefaultCutTo99", kAmp, "X", "k", k99 + "yz", k99},
        ReadCase{"DuplicateKeyFirstWins", "[A]\nk=1\nK=2\n", "A", "k", "d", "1"},
        ReadCase{"DuplicateSectionFirstWins", "[A]\nk=1\n[B]\nk=9\n[a]\nk=2\n", "A", "k", "d", "1"},
        ReadCase{"LaterNamesakeSectionNotRead", "[A]\nk=1\n[a]\nj=2\n", "A", "j", "d", "d"},
        ReadCase{"LineWithoutEqualsSkipped", "[A]\njunk line\nk=1\n", "A", "k", "d", "1"},
        ReadCase{"LineWithoutEqualsIsNoKey", "[A]\njunk line\n", "A", "junk line", "d", "d"},
        ReadCase{"CommentIsNoKey", "[A]\n;k=5\n", "A", ";k", "d", "d"},
        ReadCase{"IndentedCommentIsNoKey", "[A]\n  ;k=5\nk=1\n", "A", "k", "d", "1"},
        ReadCase{"KeyBeforeAnySection", "k=1\n[A]\n", "A", "k", "d", "d"},
        ReadCase{"EmptyHeaderEndsSection", "[A]\n[]\nk=1\n", "A", "k", "d", "d"},
        ReadCase{"EmptySectionNameNeverMatches", "[]\nk=1\n", "", "k", "d", "d"},
        ReadCase{"EmptyKeyNeverMatches", "[A]\n=1\n", "A", "", "d", "d"},
        ReadCase{"TextAfterHeader", "[A] ; the first\nk=1\n", "A", "k", "d", "1"},
        ReadCase{"HeaderWithoutBracketIsNoHeader", "[A]\n[broken\nk=1\n", "A", "k", "d", "1"},
        ReadCase{"BracketLineIsNoKey", "[A]\n[k=1\n", "A", "[k", "d", "d"},
        ReadCase{"SectionNameWithBracket", "[a]b]\nk=1\n", "A]B", "k", "d", "1"},
        ReadCase{"CrLf", "[A]\r\nk=1\r\nj=2\r\n", "A", "k", "d", "1"},
        ReadCase{"StrayCarriageReturns", "[A]\r\r\nk=1\r\r\n", "A", "k", "d", "1"},
        ReadCase{"NoFinalLineEnd", "[A]\nk=1", "A", "k", "d", "1"},
        ReadCase{"MixedLineEnds", "[A]\nk=1\r\nj=2\n", "A", "j", "d", "2"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "d", "1"},
        ReadCase{"NulEndsValue", "[A]\nk=12\0 34\n"s, "A", "k", "d", "12"},
        ReadCase{"NulInKeyLineOfOtherKey", "[A]\nk\0x=5\nk=1\n"s, "A", "k", "d", "1"},
        ReadCase{"NonAsciiKeyIsItsOwnKey", "[A]\nG\xC3\xA4in=5\nGain=1\n", "A", "Gain", "d", "1"},
        ReadCase{"NonAsciiValue", "[A]\nk=\xC3\xA4\xFF\n", "A", "k", "d", "\xC3\xA4\xFF"},
        ReadCase{"NonAsciiIsNotCaseFolded", "[A]\n\xC3\xA4=5\n", "A", "\xC3\x84", "d", "d"},
        // Ctrl-Z is a blank wherever blanks are trimmed, and only there.
        ReadCase{"CtrlZBeforeValue", "[A]\nGain_CH1=" + kCtrlZ + "5\n", "A", "Gain_CH1", "d", "5"},
        ReadCase{"CtrlZAfterValue", "[A]\nGain_CH1=5" + kCtrlZ + "\n", "A", "Gain_CH1", "d", "5"},
        ReadCase{"CtrlZAmongBlanks", "[A]\nk= " + kCtrlZ + "\t5 " + kCtrlZ + kCtrlZ + "\r\n", "A",
                 "k", "d", "5"},
        ReadCase{"CtrlZInsideValueKept", "[A]\nk=5" + kCtrlZ + "5\n", "A", "k", "d",
                 "5" + kCtrlZ + "5"},
        ReadCase{"CtrlZInsideQuotesKept", "[A]\nk=" + kCtrlZ + "\"" + kCtrlZ + "5\"\n", "A", "k",
                 "d", kCtrlZ + "5"},
        ReadCase{"CtrlZOnlyIsEmptyValue", "[A]\nk=" + kCtrlZ + "\nj=1\n", "A", "k", "d", ""},
        ReadCase{"CtrlZAroundKey", "[A]\n" + kCtrlZ + "Gain_CH1" + kCtrlZ + "=5\n", "A", "gain_ch1",
                 "d", "5"},
        ReadCase{"CtrlZAroundHeader",
                 kCtrlZ + "[" + kCtrlZ + "A" + kCtrlZ + "]" + kCtrlZ + "\nk=1\n", "A", "k", "d",
                 "1"},
        ReadCase{"CtrlZInsideNameKept", "[A]\nk" + kCtrlZ + "j=1\n", "A", "k" + kCtrlZ + "j", "d",
                 "1"},
        ReadCase{"CtrlZBeforeCommentStillComment", "[A]\n" + kCtrlZ + ";k=5\n", "A", kCtrlZ + ";k",
                 "d", "d"},
        ReadCase{"CtrlZAroundAskedNames", kAmp, kCtrlZ + "AMP-1" + kCtrlZ, kCtrlZ + "Gain_CH1", "d",
                 "30"},
        ReadCase{"BareKeyLineReadsAsDefault", "[A]\nGain_CH1\n", "A", "Gain_CH1", "7", "7"},
        ReadCase{"BinaryJunkAroundKeys",
                 "\x01\x02=\xFF\0\n[A]\n\x80\x81\0garbage\n\xFE=\xFF\nk=1\n\x00\x00\nj=2\n"s, "A",
                 "j", "d", "2"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The line "k=" has an empty value and still counts as present, which Get alone could not tell
// from an empty default. Names are compared without regard to case here as well.
TEST(ProfileReadTest, ContainsTellsAPresentKeyFromADefault) {
    const ProfileDocument document = ProfileDocument::Parse("[A]\nk=\nj=1\n");
    EXPECT_TRUE(document.Contains("a", "K"));
    EXPECT_TRUE(document.Contains("A", "j"));
    EXPECT_FALSE(document.Contains("A", "x"));
    EXPECT_FALSE(document.Contains("B", "k"));
}

// Every kind of line end ends a line: keys after a lone CR are found, headers after one
// start their section, the text comes back byte for byte, and a new key takes the end of
// the file's first line.
struct LineEndCase {
    const char* name;
    std::string text;
    std::string afterSet;  // the text once AMP-1 gets Gain_CH3=8
};

void PrintTo(const LineEndCase& c, std::ostream* out) {
    *out << c.name;
}

class ProfileLineEndTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(ProfileLineEndTest, EachLineEndEndsALine) {
    const LineEndCase& c = GetParam();
    ProfileDocument document = ProfileDocument::Parse(c.text);
    // The keys carry distinct values, 5, 6 and 7, so a line end that was missed shows as a value
    // from the wrong line, a value with extra text or the default.
    EXPECT_EQ(document.Get("AMP-1", "Gain_CH1", "d"), "5");
    EXPECT_EQ(document.Get("AMP-1", "Gain_CH2", "d"), "6");
    EXPECT_EQ(document.Get("AMP-2", "Gain_CH1", "d"), "7");
    EXPECT_FALSE(document.Contains("AMP-1", "Gain_CH3"));
    // Compared before the Set below, so it shows that parsing alone changes no byte, not even in a
    // text with mixed line ends.
    EXPECT_EQ(document.Text(), c.text);
    ASSERT_TRUE(document.Set("AMP-1", "Gain_CH3", "8"));
    EXPECT_EQ(document.Text(), c.afterSet);
    // A second parse shows that the new key can be found from the bytes themselves, not only
    // through the document that added it.
    EXPECT_EQ(ProfileDocument::Parse(document.Text()).Get("AMP-1", "Gain_CH3", "d"), "8");
}

// In Mixed the first line ends in CRLF, so Gain_CH3=8 gets CRLF although the Gain_CH2 line just
// before it ends in LF. The last line of that text has no end and is left without one, since the
// new key goes in further up.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileLineEndTest,
    ::testing::Values(
        LineEndCase{"Lf", "[AMP-1]\nGain_CH1=5\nGain_CH2=6\n[AMP-2]\nGain_CH1=7\n",
                    "[AMP-1]\nGain_CH1=5\nGain_CH2=6\nGain_CH3=8\n[AMP-2]\nGain_CH1=7\n"},
        LineEndCase{
            "CrLf", "[AMP-1]\r\nGain_CH1=5\r\nGain_CH2=6\r\n[AMP-2]\r\nGain_CH1=7\r\n",
            "[AMP-1]\r\nGain_CH1=5\r\nGain_CH2=6\r\nGain_CH3=8\r\n[AMP-2]\r\nGain_CH1=7\r\n"},
        LineEndCase{"Cr", "[AMP-1]\rGain_CH1=5\rGain_CH2=6\r[AMP-2]\rGain_CH1=7\r",
                    "[AMP-1]\rGain_CH1=5\rGain_CH2=6\rGain_CH3=8\r[AMP-2]\rGain_CH1=7\r"},
        LineEndCase{"Mixed", "[AMP-1]\r\nGain_CH1=5\rGain_CH2=6\n[AMP-2]\rGain_CH1=7",
                    "[AMP-1]\r\nGain_CH1=5\rGain_CH2=6\nGain_CH3=8\r\n[AMP-2]\rGain_CH1=7"},
        // A CR right before a CRLF ends a line of its own: an empty one.
        LineEndCase{
            "CrBeforeCrLf", "[AMP-1]\r\nGain_CH1=5\r\r\nGain_CH2=6\r\n[AMP-2]\r\nGain_CH1=7",
            "[AMP-1]\r\nGain_CH1=5\r\r\nGain_CH2=6\r\nGain_CH3=8\r\n[AMP-2]\r\nGain_CH1=7"}),
    [](const ::testing::TestParamInfo<LineEndCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Writing in memory

struct Assignment {
    std::string section;
    std::string key;
    std::string value;
};

struct WriteCase {
    const char* name;
    std::string before;
    // Applied in this order to one document, so a later entry can replace what an earlier one
    // wrote.
    std::vector<Assignment> sets;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

// Tells whether two assignments aim at the same name: " K " and "k" both fold to "k". Spaces and
// tabs are dropped wherever they stand, inside a name too, so "S p" would equal "Sp". Ctrl-Z is
// not dropped.
bool SameName(std::string_view a, std::string_view b) {
    const auto fold = [](std::string_view name) {
        std::string folded;
        for (const char c : name) {
            if (c != ' ' && c != '\t') {
                // The cast matters for bytes from 0x80 up: where char is signed they are negative,
                // and tolower is undefined for negative values other than EOF.
                folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        return folded;
    };
    return fold(a) == fold(b);
}

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {};

// The cases fix where a new key goes: into the first section of that name, after its last line
// that is neither blank nor a comment. Given "[A] k=1, blank line, ; about B, [B]", setting j and
// then i puts both right below k=1, in that order, so the comment stays next to the section it
// introduces. A section that does not exist yet is added at the very end of the text, after
// trailing blanks and comments.
TEST_P(ProfileWriteTest, ChangesOnlyWhatIsSet) {
    const WriteCase& c = GetParam();
    ProfileDocument document = ProfileDocument::Parse(c.before);
    for (const Assignment& set : c.sets) {
        // Stops at the first refused Set, because the comparisons below presume that the whole
        // list was applied.
        ASSERT_TRUE(document.Set(set.section, set.key, set.value));
    }
    EXPECT_EQ(document.Text(), c.after);
    // The text must read back as what was set last.
    const ProfileDocument reread = ProfileDocument::Parse(document.Text());
    // Walks from the last assignment back to the first.
    for (auto set = c.sets.rbegin(); set != c.sets.rend(); ++set) {
        // In reverse order the range from rbegin to "set" holds exactly the assignments made after
        // this one. With {k, 1} then {K, 2}, the entry K is checked against an empty range and
        // must read back as 2; for k the range holds K, so its value 1 is known to be overwritten
        // and is not checked.
        const bool setAgainLater = std::any_of(c.sets.rbegin(), set, [&](const Assignment& later) {
            return SameName(later.section, set->section) && SameName(later.key, set->key);
        });
        if (!setAgainLater) {
            // The default "<missing>" is no value in the table, so a key that was lost differs
            // from a key that was set to an empty value.
            EXPECT_EQ(reread.Get(set->section, set->key, "<missing>"), set->value) << set->key;
        }
    }
}

// Replacing a value keeps the line's own end, while a new line copies the end of the text's first
// line. In MixedLineEndsKeptNewOnesLikeFirst the first line ends in LF: x=5 keeps its CRLF, and
// j=2, [C] and y=6 get LF. A text with no line end at all, such as an empty one or a lone "[A]",
// gets CRLF. A line that is only the key's name takes the value when its section has no line with
// '=' for that key, and of two such lines the first one takes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"ReplaceInPlace", "[A]\nk=1\nj=2\n", {{"A", "k", "5"}}, "[A]\nk=5\nj=2\n"},
        WriteCase{"ReplaceKeepsKeySpellingAndBlanks",
                  "[a]\n  Key \t=  old value \n",
                  {{"A", "KEY", "new"}},
                  "[a]\n  Key \t=  new\n"},
        WriteCase{"ReplaceQuotedValue", "[A]\nk=\"1\"\n", {{"A", "k", "7"}}, "[A]\nk=7\n"},
        WriteCase{"ReplaceEmptyValue", "[A]\nk=\nj=1\n", {{"A", "k", "3"}}, "[A]\nk=3\nj=1\n"},
        WriteCase{"ReplaceWithEmpty", "[A]\nk=4\n", {{"A", "k", ""}}, "[A]\nk=\n"},
        WriteCase{
            "ReplaceFirstDuplicateKey", "[A]\nk=1\nk=2\n", {{"A", "k", "9"}}, "[A]\nk=9\nk=2\n"},
        WriteCase{"ReplaceInFirstNamesakeSection",
                  "[A]\nk=1\n[a]\nk=2\n",
                  {{"A", "k", "9"}},
                  "[A]\nk=9\n[a]\nk=2\n"},
        WriteCase{"AppendToFirstNamesakeSection",
                  "[A]\nk=1\n[B]\n[A]\n",
                  {{"a", "j", "2"}},
                  "[A]\nk=1\nj=2\n[B]\n[A]\n"},
        WriteCase{"AppendBeforeBlankLinesAndComments",
                  "[A]\nk=1\n\n; about B\n[B]\nx=1\n",
                  {{"A", "j", "2"}, {"A", "i", "3"}},
                  "[A]\nk=1\nj=2\ni=3\n\n; about B\n[B]\nx=1\n"},
        WriteCase{"AppendAfterLineWithoutEquals",
                  "[A]\nk=1\njunk\n\n",
                  {{"A", "j", "2"}},
                  "[A]\nk=1\njunk\nj=2\n\n"},
        WriteCase{"AppendToEmptySection", "[A]\n\n[B]\n", {{"A", "k", "1"}}, "[A]\nk=1\n\n[B]\n"},
        WriteCase{"AppendWhenLastLineHasNoEnd", "[A]\nk=1", {{"A", "j", "2"}}, "[A]\nk=1\nj=2\n"},
        WriteCase{"AppendBeforeUnendedTrailingComment",
                  "[A]\nk=1\n;end",
                  {{"A", "j", "2"}},
                  "[A]\nk=1\nj=2\n;end"},
        WriteCase{"AppendToLoneHeader", "[A]", {{"A", "k", "1"}}, "[A]\r\nk=1\r\n"},
        WriteCase{"NewSectionAtEnd", "[A]\nk=1\n", {{"B", "x", "1"}}, "[A]\nk=1\n[B]\nx=1\n"},
        WriteCase{"NewSectionAfterTrailingBlankAndComment",
                  "[A]\nk=1\n\n; end\n",
                  {{"B", "x", "1"}},
                  "[A]\nk=1\n\n; end\n[B]\nx=1\n"},
        WriteCase{"NewSectionWhenLastLineHasNoEnd",
                  "[A]\nk=1",
                  {{"B", "x", "1"}},
                  "[A]\nk=1\n[B]\nx=1\n"},
        WriteCase{
            "NewSectionAfterKeysBeforeAnySection", "k=1\n", {{"A", "k", "2"}}, "k=1\n[A]\nk=2\n"},
        WriteCase{"NewFileIsCrLfWithoutBlankLines",
                  "",
                  {{"System", "AMP Found", "1"},
                   {"AMP-1", "Gain_CH1", "30"},
                   {"System", "AMP Select", "1"}},
                  "[System]\r\nAMP Found=1\r\nAMP Select=1\r\n[AMP-1]\r\nGain_CH1=30\r\n"},
        WriteCase{"NamesAreTrimmed", "", {{" B\t", "  x ", "1"}}, "[B]\r\nx=1\r\n"},
        WriteCase{"CrLfFileStaysCrLf",
                  "[A]\r\nk=1\r\n",
                  {{"A", "j", "2"}, {"B", "x", "3"}},
                  "[A]\r\nk=1\r\nj=2\r\n[B]\r\nx=3\r\n"},
        WriteCase{"LfFileStaysLf",
                  "[A]\nk=1\n",
                  {{"A", "k", "0"}, {"A", "j", "2"}, {"B", "x", "3"}},
                  "[A]\nk=0\nj=2\n[B]\nx=3\n"},
        WriteCase{"MixedLineEndsKeptNewOnesLikeFirst",
                  "[A]\nk=1\r\n\r\n[B]\r\nx=1\r\n",
                  {{"A", "j", "2"}, {"B", "x", "5"}, {"C", "y", "6"}},
                  "[A]\nk=1\r\nj=2\n\r\n[B]\r\nx=5\r\n[C]\ny=6\n"},
        WriteCase{"ByteOrderMarkKept",
                  "\xEF\xBB\xBF[A]\r\nk=1\r\n",
                  {{"A", "k", "2"}, {"A", "j", "3"}},
                  "\xEF\xBB\xBF[A]\r\nk=2\r\nj=3\r\n"},
        WriteCase{
            "OtherLinesKeptByteForByte",
            "junk\0\xFF\n[X]\r\n;c=1\n weird line \n\n[A]\nk=1\n  [broken\n\xC3\xA4=\x01\n"s,
            {{"A", "k", "2"}, {"A", "j", "3"}, {"X", "c", "4"}},
            "junk\0\xFF\n[X]\r\n;c=1\n weird line \nc=4\n\n[A]\nk=2\n  [broken\n\xC3\xA4=\x01\nj=3\n"s},
        // A line holding just the key's name is the key's line, as on Windows.
        WriteCase{"BareKeyLineTakesTheValue",
                  "[AMP-1]\r\nGain_CH1\r\nGain_CH2=4\r\n",
                  {{"AMP-1", "Gain_CH1", "5"}},
                  "[AMP-1]\r\nGain_CH1=5\r\nGain_CH2=4\r\n"},
        WriteCase{"BareKeyLineKeepsIndentAndSpelling",
                  "[A]\n  gain_ch1 \t" + kCtrlZ + "\nj=1\n",
                  {{"A", "Gain_CH1", "5"}},
                  "[A]\n  gain_ch1=5\nj=1\n"},
        WriteCase{"BareKeyLineWithCtrlZ",
                  "[A]\n" + kCtrlZ + "Gain_CH1" + kCtrlZ + "\n",
                  {{"A", "Gain_CH1", "5"}},
                  "[A]\n" + kCtrlZ + "Gain_CH1=5\n"},
        WriteCase{"BareKeyLineSetTwice",
                  "[A]\nk\nj=1\n",
                  {{"A", "k", "1"}, {"A", "K", "2"}},
                  "[A]\nk=2\nj=1\n"},
        WriteCase{"FirstOfTwoBareKeyLines", "[A]\nk\nk\n", {{"A", "k", "1"}}, "[A]\nk=1\nk\n"},
        // The line with '=' is the one read, so it is the one written.
        WriteCase{"KeyLineBeforeBareOne", "[A]\nk=0\nk\n", {{"A", "k", "1"}}, "[A]\nk=1\nk\n"},
        WriteCase{"KeyLineAfterBareOne", "[A]\nk\nk=0\n", {{"A", "k", "1"}}, "[A]\nk\nk=1\n"},
        WriteCase{"BareKeyLineOfOtherSectionKept",
                  "[B]\nk\n[A]\nj=1\n",
                  {{"A", "k", "1"}},
                  "[B]\nk\n[A]\nj=1\nk=1\n"},
        WriteCase{"BareLineOfOtherNameKept", "[A]\nkk\n", {{"A", "k", "1"}}, "[A]\nkk\nk=1\n"},
        WriteCase{
            "CommentNamingTheKeyKept", "[A]\n;k\nj=0\n", {{"A", "k", "1"}}, "[A]\n;k\nj=0\nk=1\n"},
        // Blanks after '=' stay when a value is replaced, Ctrl-Z among them.
        WriteCase{"ValueAfterCtrlZReplaced",
                  "[A]\nk=" + kCtrlZ + "5\n",
                  {{"A", "k", "7"}},
                  "[A]\nk=" + kCtrlZ + "7\n"},
        WriteCase{"SameKeySetTwiceStaysOneLine",
                  "[A]\n",
                  {{"A", "k", "1"}, {"a", " K ", "2"}},
                  "[A]\nk=2\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// A case has one unacceptable part and two that are fine, so the refusal can only come from the
// part the case is named after.
struct RefusedSet {
    const char* name;
    std::string section;
    std::string key;
    std::string value;
};

void PrintTo(const RefusedSet& c, std::ostream* out) {
    *out << c.name;
}

class ProfileRefusedSetTest : public ::testing::TestWithParam<RefusedSet> {};

// Such names and values would change the layout of the file: a line break in a value would
// plant a key or section of its own, '=' in a key would move the value.
TEST_P(ProfileRefusedSetTest, LeavesTheDocumentAlone) {
    const RefusedSet& c = GetParam();
    // The text already holds section A and key k, so a bad value let through would replace k=1 in
    // place and a bad name would add a line. Either would show in the comparison of the text.
    const std::string before = "[A]\nk=1\n";
    ProfileDocument document = ProfileDocument::Parse(before);
    EXPECT_FALSE(document.Set(c.section, c.key, c.value));
    EXPECT_EQ(document.Text(), before);
}

// In "1\0002" the octal escape takes at most three digits, so the bytes are '1', NUL and '2'. The
// s suffix keeps what follows the NUL; without it the value would be a plain "1", which Set
// accepts.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileRefusedSetTest,
                         ::testing::Values(RefusedSet{"EmptySection", "", "k", "v"},
                                           RefusedSet{"BlankSection", " \t", "k", "v"},
                                           RefusedSet{"EmptyKey", "A", "", "v"},
                                           RefusedSet{"BlankKey", "A", "  ", "v"},
                                           RefusedSet{"KeyWithEquals", "A", "a=b", "v"},
                                           RefusedSet{"KeyLikeHeader", "A", "[k", "v"},
                                           RefusedSet{"KeyLikeComment", "A", ";k", "v"},
                                           RefusedSet{"KeyWithLineBreak", "A", "k\nj", "v"},
                                           RefusedSet{"SectionWithLineBreak", "A\n[B", "k", "v"},
                                           RefusedSet{"ValueWithNewline", "A", "k", "1\n[B]\nx=2"},
                                           RefusedSet{"ValueWithCarriageReturn", "A", "k", "1\r"},
                                           RefusedSet{"ValueWithNul", "A", "k", "1\0002"s},
                                           RefusedSet{"SectionWithNul", "A\0B"s, "k", "v"}),
                         [](const ::testing::TestParamInfo<RefusedSet>& info) {
                             // The case name becomes part of the test name, so it has to be unique
                             // in this table and made of letters, digits or underscores.
                             return info.param.name;
                         });

TEST(ProfileWriteTest, OddButStorableNamesReadBack) {
    // These names come close to the refused ones. A bracket or semicolon is refused at the start
    // of a key but accepted further on, as in "k]" and "k;", and '#' starts no comment. A section
    // may even begin with a bracket, since its name runs to the last bracket of the header: "a]b"
    // is read from "[a]b]". In a value '=' is harmless, because the first '=' of the line is the
    // one that splits it: "v=a=b=c" gives "a=b=c".
    const std::vector<Assignment> sets = {
        {"a]b", "k", "1"},      {"[x", "k", "2"},    {"S p", "key with blanks", "3"},
        {"A", "k]", "4"},       {"A", "#k", "5"},    {"A", "k;", ";6"},
        {"A", "\xC3\xA4", "7"}, {"A", "v", "a=b=c"}, {"A", "w", "[not a header]"}};
    ProfileDocument document;
    for (const Assignment& set : sets) {
        ASSERT_TRUE(document.Set(set.section, set.key, set.value)) << set.key;
    }
    // Read from the text rather than from the document that was filled, so a name that is stored
    // but written in an ambiguous form fails here.
    const ProfileDocument reread = ProfileDocument::Parse(document.Text());
    for (const Assignment& set : sets) {
        EXPECT_EQ(reread.Get(set.section, set.key, "<missing>"), set.value) << set.key;
    }
}

// A settings file is eleven sections of up to 192 keys written one by one. Looking up a key
// must not mean walking the text, or saving many files would crawl.
TEST(ProfileWriteTest, ManyKeysStayOrderedAndQuick) {
    constexpr int kSections = 20;
    constexpr int kKeys = 1000;
    // The steady clock never jumps when the system time is adjusted, so the measured span is real
    // elapsed time.
    const auto start = std::chrono::steady_clock::now();
    ProfileDocument document;
    // The first pass appends keys, the second finds and replaces them, so both paths run at full
    // size.
    for (int pass = 0; pass < 2; ++pass) {
        for (int s = 0; s < kSections; ++s) {
            for (int k = 0; k < kKeys; ++k) {
                // Values differ between keys and between passes: section 3, key 7 gets 3007 and
                // later 103007. The first pass ends at 19999, well below the 100000 added in the
                // second, so a value that was not replaced is noticed.
                const std::string value = std::to_string(pass * 100000 + s * kKeys + k);
                ASSERT_TRUE(
                    document.Set("AMP-" + std::to_string(s), "Key_" + std::to_string(k), value));
            }
        }
    }
    const ProfileDocument reread = ProfileDocument::Parse(document.Text());
    for (int s = 0; s < kSections; ++s) {
        for (int k = 0; k < kKeys; ++k) {
            // Asks with the names in another case than they were written, so lookups that ignore
            // case are covered by the time limit too.
            ASSERT_EQ(reread.Get("amp-" + std::to_string(s), "KEY_" + std::to_string(k), ""),
                      std::to_string(100000 + s * kKeys + k));
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The limit covers 40,000 calls of Set, one parse and 20,000 calls of Get. It is wide enough
    // for a slow machine, while a walk through the text on each call would add up.
    EXPECT_LT(seconds, 5.0);

    // The second pass replaced values in place: one header and kKeys lines per section, in
    // the order they were first written.
    const std::string text = document.Text();
    // That is 20 * 1001 = 20020 line ends. If the second pass had appended instead of replacing,
    // there would be nearly twice as many.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kSections * (kKeys + 1));
    EXPECT_TRUE(text.starts_with("[AMP-0]\r\nKey_0=100000\r\nKey_1=100001\r\n"));
    // The last two values are 100000 + 20000 - 2 = 119998 and 119999.
    EXPECT_TRUE(text.ends_with("Key_998=" + std::to_string(100000 + 20 * kKeys - 2) +
                               "\r\nKey_999=" + std::to_string(100000 + 20 * kKeys - 1) + "\r\n"));
}

// ---------------------------------------------------------------------------------------
// Files

std::string ReadBytes(const fs::path& path) {
    // Binary mode keeps CR and LF as they are stored, which the byte comparisons depend on. A file
    // that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and the
// calling test goes on.
void WriteBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Gives the names of whatever lies directly in the folder, names with a leading dot included, so
// comparing the whole set exposes a forgotten temporary file whatever it is called. The set also
// sorts the names, since a directory is listed in no particular order.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    // ASSERT cannot be used in a function that returns a value. If stat fails, the zeroed struct
    // makes the result 0 and the failure is still reported.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    return info.st_mode & 07777;
}

using ProfileFileTest = testing::TempFolder;

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
  public:
    // umask() installs the new mask and returns the one before it, so a single call both sets and
    // saves. The mask applies to the whole process and would otherwise carry over into later
    // tests.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};

TEST_F(ProfileFileTest, MissingFileReadsAsDefaults) {
    const fs::path path = dir / "none.zov";
    const ProfileDocument document = ProfileDocument::Load(path);
    EXPECT_FALSE(document.Exists());
    // A missing file has a status of its own, apart from kUnreadable, but Get works on the
    // document as on an empty one.
    EXPECT_EQ(document.Source(), FileReadStatus::kMissing);
    EXPECT_EQ(document.Get("AMP-1", "Gain_CH1", "30"), "30");
    EXPECT_EQ(ReadProfileString(path, "AMP-1", "Gain_CH1", "15"), "15");
    EXPECT_EQ(ReadProfileString(dir / "no-folder" / "x.zov", "A", "k", "d"), "d");
    EXPECT_FALSE(fs::exists(path));  // reading never creates the file
}

TEST_F(ProfileFileTest, LoadsWindowsFileWithBomAndCrLf) {
    const fs::path path = dir / "win.zov";
    WriteBytes(path, "\xEF\xBB\xBF[System]\r\nAMP Found=5\r\n[AMP-1]\r\nGain_CH1 = '12'\r\n");
    const ProfileDocument document = ProfileDocument::Load(path);
    EXPECT_TRUE(document.Exists());
    EXPECT_EQ(document.Source(), FileReadStatus::kRead);
    EXPECT_EQ(document.Get("system", "amp found", "d"), "5");
    EXPECT_EQ(document.Get("AMP-1", "Gain_CH1", "d"), "12");
    // The text keeps the byte order mark, although the header right behind it was recognised
    // above.
    EXPECT_EQ(document.Text(), ReadBytes(path));
}

TEST_F(ProfileFileTest, OneShotWritesBuildACrLfFile) {
    const ScopedUmask umask(022);
    const fs::path path = dir / "new.zov";
    ASSERT_TRUE(WriteProfileString(path, "System", "AMP Found", "1"));
    ASSERT_TRUE(WriteProfileString(path, "AMP-1", "Device Info", "832"));
    ASSERT_TRUE(WriteProfileString(path, "System", "AMP Select", "1"));
    ASSERT_TRUE(WriteProfileString(path, "system", "amp found", "3"));
    // The calls share nothing but the file, so each must find what the earlier ones left. The
    // third adds AMP Select to [System], above the section that was created in between, and the
    // fourth changes AMP Found in place, keeping the spelling of the first call.
    EXPECT_EQ(ReadBytes(path),
              "[System]\r\nAMP Found=3\r\nAMP Select=1\r\n[AMP-1]\r\nDevice Info=832\r\n");
    EXPECT_EQ(ReadProfileString(path, "AMP-1", "device info", "0"), "832");
    EXPECT_EQ(Entries(dir), std::set<std::string>{"new.zov"});
    // A value with a line break is refused here just as Set refuses it.
    EXPECT_FALSE(WriteProfileString(path, "System", "k", "1\n"));
}

TEST_F(ProfileFileTest, SaveRewritesExistingFileKeepingItsBytes) {
    const fs::path path = dir / "old.zov";
    // The first line, a comment behind the byte order mark, ends in LF, so the lines added below
    // get LF and not the CRLF of a new file.
    WriteBytes(path, "\xEF\xBB\xBF; saved by hand\n[Extra]\nmine=keep me\n\n[AMP-1]\nGain_CH1=3\n");
    ProfileDocument document = ProfileDocument::Load(path);
    ASSERT_TRUE(document.Set("AMP-1", "Gain_CH1", "30"));
    ASSERT_TRUE(document.Set("AMP-1", "Gain_CH2", "29"));
    ASSERT_TRUE(document.Set("AMP-2", "Gain_CH1", "28"));
    ASSERT_TRUE(document.Save(path));
    EXPECT_EQ(ReadBytes(path),
              "\xEF\xBB\xBF; saved by hand\n[Extra]\nmine=keep me\n\n[AMP-1]\nGain_CH1=30\n"
              "Gain_CH2=29\n[AMP-2]\nGain_CH1=28\n");
    EXPECT_EQ(Entries(dir), std::set<std::string>{"old.zov"});
}

TEST_F(ProfileFileTest, NewFileModeFollowsUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        const ScopedUmask umask(mask);
        // Each mask gets a file name of its own. On a second write to one file the mode would be
        // kept from the first, and the new mask would have no effect.
        const fs::path path = dir / ("mask" + std::to_string(mask) + ".zov");
        ASSERT_TRUE(WriteProfileString(path, "A", "k", "1"));
        // A new file starts from 0666 less the mask: 022 gives 0644, 077 gives 0600 and 002 gives
        // 0664.
        EXPECT_EQ(ModeOf(path), 0666 & ~mask) << mask;
    }
}

TEST_F(ProfileFileTest, ExistingFileKeepsModeAndOwner) {
    // Under this mask a new file would get 0644, which is none of the modes tried below. A save
    // that replaced the file without carrying its mode over would therefore fail in each round.
    const ScopedUmask umask(022);
    for (const mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0664}, mode_t{0604}}) {
        const fs::path path = dir / ("mode" + std::to_string(mode) + ".zov");
        WriteBytes(path, "[A]\nk=1\n");
        // chmod sets the mode exactly as given; the umask applies only when a file is created.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(WriteProfileString(path, "A", "k", "2"));
        EXPECT_EQ(ModeOf(path), mode) << mode;
        EXPECT_EQ(ReadBytes(path), "[A]\nk=2\n");
    }
    // Only root may give a file to another user, so this part is left out for ordinary accounts.
    if (::geteuid() == 0) {
        // Saving as an administrator must not take the user's file away from them.
        const fs::path path = dir / "owned.zov";
        WriteBytes(path, "[A]\nk=1\n");
        // chown takes bare numbers, so no account with these ids has to exist. They differ from
        // root's, which a newly created file would carry.
        ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
        ASSERT_TRUE(WriteProfileString(path, "A", "k", "2"));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 4322u);
    }
}

struct LinkCase {
    const char* name;
    // Link name -> link text; a text starting with '@' is absolute below the test folder.
    std::vector<std::pair<std::string, std::string>> links;
    std::string target;  // the file written in the end
    // When false the link points to nothing yet, and the save has to create the file at the far
    // end of it rather than put one in the link's place.
    bool targetExists;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

// ProfileFileTest is a complete fixture already, so only the parameter interface is added.
// Deriving from TestWithParam as well would bring in a second ::testing::Test base.
class ProfileLinkTest : public ProfileFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ProfileLinkTest, WritesThroughTheLink) {
    const LinkCase& c = GetParam();
    fs::create_directory(dir / "real");
    const fs::path target = dir / c.target;
    if (c.targetExists) {
        WriteBytes(target, "[A]\r\nk=1\r\n");
    }
    // "@/real/file.zov" becomes the test folder's path followed by "/real/file.zov". A text
    // without '@' stays relative, and the system resolves it from the folder that holds the link.
    const auto linkText = [this](const std::string& text) {
        return text.starts_with('@') ? dir.string() + text.substr(1) : text;
    };
    for (const auto& [name, text] : c.links) {
        fs::create_symlink(linkText(text), dir / name);
    }
    // The write goes through the first link of the list. In Chain that is a.zov, which leads over
    // b.zov to real/file.zov.
    const fs::path path = dir / c.links.front().first;
    ASSERT_TRUE(WriteProfileString(path, "A", "j", "2"));
    EXPECT_EQ(ReadBytes(target), c.targetExists ? "[A]\r\nk=1\r\nj=2\r\n" : "[A]\r\nj=2\r\n");
    for (const auto& [name, text] : c.links) {
        // A save that renamed a new file onto the given path would leave a plain file here.
        // is_symlink looks at the entry itself and does not follow it.
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
        EXPECT_EQ(fs::read_symlink(dir / name).string(), linkText(text)) << name;
    }
    // Looks beside the target, not beside the link, for anything a save may have left behind.
    EXPECT_EQ(Entries(dir / "real"), std::set<std::string>{target.filename().string()});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileLinkTest,
    ::testing::Values(
        LinkCase{"Relative", {{"link.zov", "real/file.zov"}}, "real/file.zov", true},
        LinkCase{"Absolute", {{"link.zov", "@/real/file.zov"}}, "real/file.zov", true},
        LinkCase{"Chain", {{"a.zov", "b.zov"}, {"b.zov", "real/file.zov"}}, "real/file.zov", true},
        LinkCase{"Dangling", {{"link.zov", "real/new.zov"}}, "real/new.zov", false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST_F(ProfileFileTest, LinkLoopIsNotWritten) {
    // The two links point at each other, so the path never arrives at a file. Reading falls back
    // to the default, and writing must refuse instead of replacing one of the links.
    fs::create_symlink("b.zov", dir / "a.zov");
    fs::create_symlink("a.zov", dir / "b.zov");
    EXPECT_EQ(ReadProfileString(dir / "a.zov", "A", "k", "d"), "d");
    EXPECT_FALSE(WriteProfileString(dir / "a.zov", "A", "k", "1"));
    EXPECT_TRUE(fs::is_symlink(dir / "a.zov"));
    EXPECT_TRUE(fs::is_symlink(dir / "b.zov"));
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"a.zov", "b.zov"}));
}

// Every failed save must leave the folder exactly as it was: old file intact, no temporary
// file. Each case makes the failure real; the tests run as root, where permission bits do
// not stop a write, so the cases use failures that stop root too.
TEST_F(ProfileFileTest, SaveIntoNonFolderFails) {
    WriteBytes(dir / "plain", "not a folder");
    ProfileDocument document;
    ASSERT_TRUE(document.Set("A", "k", "1"));
    EXPECT_FALSE(document.Save(dir / "plain" / "x.zov"));
    // Save does not create folders: "missing" must still be absent from the entries listed below.
    EXPECT_FALSE(document.Save(dir / "missing" / "x.zov"));
    EXPECT_FALSE(WriteProfileString(dir / "plain" / "x.zov", "A", "k", "1"));
    EXPECT_EQ(ReadBytes(dir / "plain"), "not a folder");
    EXPECT_EQ(Entries(dir), std::set<std::string>{"plain"});
}

TEST_F(ProfileFileTest, SaveIntoFolderNobodyMayWriteFails) {
    // Not even root may create files here.
    ASSERT_TRUE(fs::is_directory("/proc"));
    EXPECT_FALSE(WriteProfileString("/proc/orvan-profile-test.zov", "A", "k", "1"));
    // Checked by name because this path lies outside the test folder, where Entries would not see
    // it.
    EXPECT_FALSE(fs::exists("/proc/orvan-profile-test.zov"));
}

TEST_F(ProfileFileTest, SaveIntoReadOnlyFolderFailsAndKeepsOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    const fs::path path = dir / "s.zov";
    WriteBytes(path, "[A]\nk=1\n");
    // Only the folder loses its write permission; the file itself stays writable. What fails is
    // creating a new file next to the old one.
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    EXPECT_FALSE(WriteProfileString(path, "A", "k", "2"));
    // Put back before the checks, because entries can be removed from the folder only while it is
    // writable.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(ReadBytes(path), "[A]\nk=1\n");
    EXPECT_EQ(Entries(dir), std::set<std::string>{"s.zov"});
}

TEST_F(ProfileFileTest, FailedWriteKeepsOldFileAndLeavesNoTempFile) {
    const fs::path path = dir / "s.zov";
    const std::string old = "[A]\r\nk=1\r\n";
    WriteBytes(path, old);
    ProfileDocument document = ProfileDocument::Load(path);
    // The old text is 10 bytes and the new line adds 5 + 90 + 2 = 97, so the save has to write 107
    // bytes, far beyond the 32 allowed below.
    ASSERT_TRUE(document.Set("A", "long", std::string(90, 'v')));

    // A file size limit makes the write itself fail, for root as for anyone.
    struct rlimit normal {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &normal), 0);
    struct rlimit small = normal;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without being root.
    small.rlim_cur = 32;
    // Going over the limit sends SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error instead, and that error is what Save has to handle.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit is lifted, since the limit holds for
    // whatever file this process writes, a redirected test log included.
    const bool savedUnderLimit = document.Save(path);
    ::setrlimit(RLIMIT_FSIZE, &normal);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(savedUnderLimit);
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(Entries(dir), std::set<std::string>{"s.zov"});
    EXPECT_TRUE(document.Save(path));  // the same document saves once the limit is gone
    EXPECT_EQ(ReadBytes(path), "[A]\r\nk=1\r\nlong=" + std::string(90, 'v') + "\r\n");
}

TEST_F(ProfileFileTest, FolderOrFifoIsNeitherReadNorReplaced) {
    fs::create_directory(dir / "dir.zov");
    WriteBytes(dir / "dir.zov" / "inside", "x");
    // Nobody opens the other end of this FIFO, so a plain blocking open for reading would wait
    // forever.
    ASSERT_EQ(::mkfifo((dir / "fifo.zov").c_str(), 0600), 0);
    for (const char* name : {"dir.zov", "fifo.zov"}) {
        const fs::path path = dir / name;
        const ProfileDocument document = ProfileDocument::Load(path);  // must not block
        EXPECT_EQ(document.Source(), FileReadStatus::kUnreadable) << name;
        // Something is there even though it cannot be read, so Exists is true, unlike for a
        // missing file.
        EXPECT_TRUE(document.Exists()) << name;
        EXPECT_EQ(document.Get("A", "k", "d"), "d") << name;
        EXPECT_FALSE(WriteProfileString(path, "A", "k", "1")) << name;
        // This document never loaded the path, so it knows nothing of the kUnreadable status. The
        // refusal has to come from Save looking at the target itself.
        ProfileDocument fresh;
        ASSERT_TRUE(fresh.Set("A", "k", "1"));
        EXPECT_FALSE(fresh.Save(path)) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir / "dir.zov"));
    // The file inside shows that the folder was neither emptied nor swapped for another one.
    EXPECT_EQ(ReadBytes(dir / "dir.zov" / "inside"), "x");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.zov"));
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"dir.zov", "fifo.zov"}));
}

// Pads `text` with comment lines up to exactly `size` bytes.
void PadWithComments(std::string& text, std::size_t size) {
    while (text.size() < size) {
        // A comment takes two bytes besides its '#' characters, hence room - 2. With 205 bytes to
        // fill, the first round adds 202 and the next adds ";#" and a line end. With 203, one byte
        // is left over, too little for a comment, so a bare line end fills it.
        const std::size_t room = size - text.size();
        text +=
            room >= 2 ? ";" + std::string(std::min<std::size_t>(room - 2, 200), '#') + "\n" : "\n";
    }
}

TEST_F(ProfileFileTest, HugeFileIsReadUpToTheLimitAndNotRewritten) {
    const fs::path path = dir / "huge.zov";
    // The limit falls inside "cut=123456", right after "cut=123".
    std::string bytes = "[A]\nk=1\n";
    PadWithComments(bytes, ProfileDocument::kMaxFileBytes - 7);
    bytes += "cut=123456\n[B]\nlate=1\n";
    // Fills the file up to twice the limit with bytes that contain no line end.
    bytes += std::string(2 * ProfileDocument::kMaxFileBytes - bytes.size(), '\xAB');
    // Guards the set-up: if the padding were off by a byte, the limit could fall between two lines
    // and the test would prove nothing.
    ASSERT_EQ(bytes.substr(ProfileDocument::kMaxFileBytes - 7, 10), "cut=123456");
    WriteBytes(path, bytes);

    ProfileDocument document = ProfileDocument::Load(path);
    EXPECT_EQ(document.Source(), FileReadStatus::kCapped);
    EXPECT_EQ(document.Get("A", "k", "d"), "1");
    EXPECT_EQ(document.Get("A", "cut", "d"), "d");  // never the truncated "123"
    EXPECT_EQ(document.Get("B", "late", "d"), "d");
    // The text may be shorter than the limit, because the line that was cut through is dropped as
    // a whole.
    EXPECT_LE(document.Text().size(), ProfileDocument::kMaxFileBytes);

    // Writing it back would drop the megabyte never read.
    ASSERT_TRUE(document.Set("A", "k", "2"));
    // The kCapped status stays with the document, so Save refuses even though the Set before it
    // succeeded.
    EXPECT_FALSE(document.Save(path));
    EXPECT_FALSE(WriteProfileString(path, "A", "k", "2"));
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(Entries(dir), std::set<std::string>{"huge.zov"});
}

// Lines that end at a lone CR are cut the same way: at the last line end, never inside a
// line, and never the whole file for want of an LF.
TEST_F(ProfileFileTest, HugeFileOfCrLinesIsReadUpToItsLastLineEnd) {
    const fs::path path = dir / "huge-cr.zov";
    std::string bytes = "[A]\nk=1\n";
    PadWithComments(bytes, ProfileDocument::kMaxFileBytes - 7);
    bytes += "cut=123456\n[B]\nlate=1\n";
    // One byte replaces one byte, so the limit still falls right after "cut=123". This file is
    // only 15 bytes over the limit: 22 bytes follow the padding, which stopped 7 short.
    std::ranges::replace(bytes, '\n', '\r');
    WriteBytes(path, bytes);

    const ProfileDocument document = ProfileDocument::Load(path);
    EXPECT_EQ(document.Source(), FileReadStatus::kCapped);
    EXPECT_EQ(document.Get("A", "k", "d"), "1");
    EXPECT_EQ(document.Get("A", "cut", "d"), "d");
    EXPECT_EQ(document.Get("B", "late", "d"), "d");
}

TEST_F(ProfileFileTest, FileOfExactlyTheLimitIsReadWhole) {
    const fs::path path = dir / "full.zov";
    // The last line has no line end. A reader that always cut back to the last line end would lose
    // it, though nothing is missing from the file.
    const std::string tail = "[C]\nlast=42   ";
    std::string bytes = "[A]\nk=1\n";
    PadWithComments(bytes, ProfileDocument::kMaxFileBytes - tail.size());
    bytes += tail;
    ASSERT_EQ(bytes.size(), ProfileDocument::kMaxFileBytes);
    WriteBytes(path, bytes);

    ProfileDocument document = ProfileDocument::Load(path);
    // Reaching the limit exactly is not going over it: the status is kRead, which is also what
    // lets the Save below succeed.
    EXPECT_EQ(document.Source(), FileReadStatus::kRead);
    EXPECT_EQ(document.Get("C", "last", "d"), "42");
    ASSERT_TRUE(document.Set("C", "last", "43"));
    ASSERT_TRUE(document.Save(path));
    // The 5 bytes "42" plus three blanks give way to "43", so the file becomes 3 bytes shorter,
    // and the last line still has no line end.
    EXPECT_EQ(ReadBytes(path), bytes.substr(0, bytes.size() - 5) + "43");
}

}  // namespace
}  // namespace orvan
