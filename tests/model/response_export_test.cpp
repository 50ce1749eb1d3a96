/*
 * Checks the text produced by ResponseCsv and ResponseSvg and the range chosen by ChartDbRange.
 * CSV is compared as whole strings, while charts go through CheckXml, which runs an XmlReader
 * front to back and leaves a flat list of elements that ElementsNamed and PathPoints then query.
 * The chart tests assert WellFormed before they look at elements, because a failed read still
 * returns the elements gathered up to the error. The reader itself is tried on broken input first,
 * so that a well-formed verdict means something.
 */
#include "model/response_export.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/crossover_mode.h"
#include "model/response.h"

namespace orvan {
namespace {

// Marks a frequency without a level. The tests expect an empty CSV cell, a break in the drawn path
// and no influence on the chart range.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- A small XML reader: enough to tell whether a chart is well formed and to look
// at its elements. -----------------------------------------------------------------------

struct Element {
    std::string Name;
    // Values are stored as written between the quotes: entities are checked but not decoded.
    std::map<std::string, std::string> Attributes;
    // Only the tag name of the enclosing element, empty for the root, so two groups with the same
    // tag cannot be told apart by it.
    std::string Parent;
};

struct XmlCheck {
    // Stays false until Read reaches the end of the text with no element left open and a root
    // seen.
    bool WellFormed = false;
    // Gives the reason and the reader's position. It stays empty for a document without any
    // element, which is not well formed but triggers no Fail call.
    std::string Error;
    std::vector<Element> Elements;  // in document order
    std::string Root;
};

bool IsNameChar(char c) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == ':' ||
           c == '.';
}

// Character data must not hold '<' and every '&' must start a known entity.
bool EntitiesValid(const std::string& text) {
    for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
        // The search for ';' runs to the end of the text, so a bare ampersand picks up whatever
        // follows: "a & b; c" yields the entity " b", which is not in the set and is refused.
        const std::size_t end = text.find(';', at);
        if (end == std::string::npos) {
            return false;
        }
        const std::string entity = text.substr(at + 1, end - at - 1);
        static const std::set<std::string> known = {"amp", "lt", "gt", "quot", "apos"};
        // Numeric references pass on their leading '#' alone; what follows it is not examined.
        // "&;" gives an empty entity and is refused.
        if (known.count(entity) == 0 && (entity.empty() || entity[0] != '#')) {
            return false;
        }
    }
    return text.find('<') == std::string::npos;
}

// Reads a document front to back; the first error stops it.
class XmlReader {
  public:
    // Keeps a reference to the text, so the string must outlive the reader. CheckXml meets this by
    // finishing the read within one call.
    explicit XmlReader(const std::string& xml) : xml_(xml) {}

    XmlCheck Read() {
        // rfind with position 0 can match only at the very start, so it works as a prefix test
        // without scanning the document.
        if (xml_.rfind("<?xml", 0) == 0) {
            pos_ = xml_.find("?>");
            if (pos_ == std::string::npos) {
                return Fail("unterminated declaration");
            }
            pos_ += 2;
        }
        while (pos_ < xml_.size()) {
            const std::size_t lt = xml_.find('<', pos_);
            // Text before the next tag is checked before the tag itself. With no '<' left, substr
            // receives npos and takes the remainder, which is how "stray" after the closing tag in
            // "<svg></svg>stray" gets caught.
            if (!Text(xml_.substr(pos_, lt == std::string::npos ? lt : lt - pos_))) {
                return check_;
            }
            if (lt == std::string::npos) {
                break;
            }
            pos_ = lt + 1;
            // pos_ now stands just past '<'. If that was the last character, xml_[pos_] reads the
            // string's terminating null, and StartTag then fails for want of a name.
            const bool ok = xml_.compare(pos_, 3, "!--") == 0 ? Comment()
                            : xml_[pos_] == '/'               ? EndTag()
                                                              : StartTag();
            if (!ok) {
                return check_;
            }
        }
        if (!open_.empty()) {
            return Fail("unclosed " + open_.back());
        }
        // Text that is empty or only blank gets this far without an error, so the presence of a
        // root decides.
        check_.WellFormed = !check_.Root.empty();
        return check_;
    }

  private:
    XmlCheck Fail(const std::string& why) {
        check_.Error = why + " at " + std::to_string(pos_);
        check_.WellFormed = false;
        return check_;
    }
    // Lets the bool-returning steps record an error and stop in one statement; Read then returns
    // check_ as Fail left it.
    bool Failed(const std::string& why) {
        Fail(why);
        return false;
    }

    bool Text(const std::string& text) {
        if (!EntitiesValid(text)) {
            return Failed("bad character data");
        }
        // Outside the root only white space is accepted, which allows the newline after a
        // declaration or after the closing tag.
        if (open_.empty() && text.find_first_not_of(" \t\r\n") != std::string::npos) {
            return Failed("text outside the root");
        }
        return true;
    }

    bool Comment() {
        const std::size_t end = xml_.find("-->", pos_);
        if (end == std::string::npos) {
            return Failed("unterminated comment");
        }
        pos_ = end + 3;
        return true;
    }

    std::string Name() {
        std::string name;
        // May return an empty string without moving; the callers decide whether that is an error.
        while (pos_ < xml_.size() && IsNameChar(xml_[pos_])) {
            name += xml_[pos_++];
        }
        return name;
    }

    bool EndTag() {
        ++pos_;
        const std::string name = Name();
        // The name must match the innermost open element. In "<svg><g></svg></g>" the stack holds
        // svg, g when "svg" is closed, so the read fails there. The '>' has to follow the name
        // directly.
        if (open_.empty() || open_.back() != name || pos_ >= xml_.size() || xml_[pos_] != '>') {
            return Failed("mismatched end tag " + name);
        }
        open_.pop_back();
        ++pos_;
        return true;
    }

    bool StartTag() {
        Element element{Name(), {}, open_.empty() ? "" : open_.back()};
        if (element.Name.empty()) {
            return Failed("tag without a name");
        }
        // Nothing is open although a root was already recorded, as at the second tag of
        // "<svg/><svg/>".
        if (open_.empty() && !check_.Root.empty()) {
            return Failed("second root element");
        }
        for (;;) {
            while (pos_ < xml_.size() && std::isspace(static_cast<unsigned char>(xml_[pos_]))) {
                ++pos_;
            }
            if (pos_ >= xml_.size()) {
                return Failed("unterminated tag");
            }
            if (xml_[pos_] == '>' || xml_.compare(pos_, 2, "/>") == 0) {
                break;
            }
            if (!Attribute(element)) {
                return false;
            }
        }
        // Added once the whole tag has been read, so Elements follows the order of start tags and
        // a parent comes before its children.
        check_.Elements.push_back(element);
        if (check_.Root.empty()) {
            check_.Root = element.Name;
        }
        // A self-closing element has no end tag to remove it, so it must not go on the stack.
        if (xml_[pos_] == '>') {
            open_.push_back(element.Name);
        }
        pos_ += xml_[pos_] == '>' ? 1 : 2;
        return true;
    }

    bool Attribute(Element& element) {
        const std::string name = Name();
        // The check on pos_ + 1 comes before the reads of the '=' and the quote after it. An
        // unquoted value such as width=10 is refused here.
        if (name.empty() || pos_ + 1 >= xml_.size() || xml_[pos_] != '=' ||
            (xml_[pos_ + 1] != '"' && xml_[pos_ + 1] != '\'')) {
            return Failed("bad attribute in " + element.Name);
        }
        // Looks for the same quote character that opened the value, so the other kind may appear
        // inside it.
        const std::size_t end = xml_.find(xml_[pos_ + 1], pos_ + 2);
        if (end == std::string::npos) {
            return Failed("unterminated attribute");
        }
        // pos_ is still at '='. For a="10" the closing quote is at pos_ + 4, giving a length of 4
        // - 2 = 2.
        const std::string value = xml_.substr(pos_ + 2, end - pos_ - 2);
        // emplace leaves an existing entry alone and reports false, which turns a repeated
        // attribute name into an error.
        if (!EntitiesValid(value) || !element.Attributes.emplace(name, value).second) {
            return Failed("bad or repeated attribute " + name);
        }
        pos_ = end + 1;
        return true;
    }

    const std::string& xml_;
    std::size_t pos_ = 0;
    // Names of the elements still open, innermost last.
    std::vector<std::string> open_;
    XmlCheck check_;
};

XmlCheck CheckXml(const std::string& xml) {
    return XmlReader(xml).Read();
}

TEST(ResponseExportTest, XmlCheckRejectsBrokenDocuments) {
    const char* broken[] = {
        "<svg><g></svg></g>",
        "<svg><path d=\"M0 0\"></svg>",
        "<svg>a & b</svg>",
        "<svg><text>1 < 2</text></svg>",
        "<svg width=10></svg>",
        "<svg a=\"1\" a=\"2\"/>",
        "<svg/><svg/>",
        "<svg></svg>stray",
        "",
    };
    for (const char* xml : broken) {
        SCOPED_TRACE(xml);
        EXPECT_FALSE(CheckXml(xml).WellFormed);
    }
    // The accepted document combines a declaration, single quotes, a self-closing element, a
    // comment, an entity and a trailing newline, so that the reader is not merely refusing
    // everything.
    EXPECT_TRUE(CheckXml("<?xml version=\"1.0\"?>\n<svg a='1'><g/><!-- c --><t>&amp;</t></svg>\n")
                    .WellFormed);
}

// ---- CSV ----------------------------------------------------------------------------------

TEST(ResponseExportTest, CsvHasAHeaderAndOneRowPerFrequency) {
    // The values sit on rounding edges: 19999.996 prints as 20000.00 with two decimals, and
    // -0.0004 must become 0.000 without a minus sign.
    const std::vector<double> hz = {20.0, 1000.0, 19999.996};
    const std::vector<ResponseCurve> curves = {
        {"CH1", 1, {-3.0103, 0.0, -120.0}},
        {"Left, front", 2, {6.0, -0.0004, kNaN}},
        {"Say \"hi\"", 3, {1.23456}},  // shorter than the frequencies
    };
    // Labels with a comma or quote are quoted, with inner quotes doubled. NaN and values past the
    // end of a short curve both leave an empty cell, so each row keeps its column count.
    EXPECT_EQ(ResponseCsv(hz, curves),
              "Hz,CH1,\"Left, front\",\"Say \"\"hi\"\"\"\n"
              "20.00,-3.010,6.000,1.235\n"
              "1000.00,0.000,0.000,\n"
              "20000.00,-120.000,,\n");
    EXPECT_EQ(ResponseCsv({}, {}), "Hz\n");
}

TEST(ResponseExportTest, CsvOfAChannelCurve) {
    ChannelSettings settings;
    settings.LP_Mode_B1 =
        MakeMode(CrossoverFamily::Butterworth, CrossoverSlope::Db12, false, false);
    settings.LP_Freq_B1 = 1000;
    settings.HP_Mode_B3 = 0x85;
    settings.Tone = {1000, 16, 1000, 16};
    settings.Gain = 30;
    // The expected levels are those of the low-pass alone, so tone, gain and the remaining
    // sections must add 0 dB. At twice the corner the formula gives 1 + 2^4 = 17, and
    // -10·log10(17) is -12.304 dB.
    const ChannelFilters filters(settings, 1, false, false);
    const std::vector<double> hz = {1000.0, 2000.0};
    const std::vector<ResponseCurve> curves = {{"CH1", 1, filters.MagnitudesDb(hz)}};
    // Second-order Butterworth: -3.010 dB at the corner, -12.304 dB an octave above.
    EXPECT_EQ(ResponseCsv(hz, curves), "Hz,CH1\n1000.00,-3.010\n2000.00,-12.304\n");
}

// ---- SVG ----------------------------------------------------------------------------------

std::vector<const Element*> ElementsNamed(const XmlCheck& check, const std::string& name) {
    // The pointers refer into check.Elements and are valid only while that vector exists
    // unchanged.
    std::vector<const Element*> found;
    for (const Element& element : check.Elements) {
        if (element.Name == name) {
            found.push_back(&element);
        }
    }
    return found;
}

// The coordinate pairs of a path's data.
std::vector<std::pair<double, double>> PathPoints(const std::string& d, int* moves) {
    // Expects a one-letter command, then x and y separated by white space; stod throws on anything
    // else. In "M10 20 L30 40" x uses 2 characters and moves pos to 3, y uses 3 including its
    // leading space and moves it to 6, and the inner loop skips to 'L' at 7. moves must not be
    // null.
    std::vector<std::pair<double, double>> points;
    *moves = 0;
    std::size_t pos = 0;
    while (pos < d.size()) {
        const char command = d[pos];
        if (command == 'M') {
            ++*moves;
        }
        std::size_t used = 0;
        const double x = std::stod(d.substr(pos + 1), &used);
        pos += 1 + used;
        const double y = std::stod(d.substr(pos), &used);
        pos += used;
        points.emplace_back(x, y);
        while (pos < d.size() && d[pos] == ' ') {
            ++pos;
        }
    }
    return points;
}

TEST(ResponseExportTest, SvgIsWellFormedWithOnePathPerCurve) {
    const std::vector<double> hz = LogFrequencies(20, 20000, 31);
    std::vector<ResponseCurve> curves;
    for (int channel = 1; channel <= 5; ++channel) {
        curves.push_back(
            {"CH" + std::to_string(channel), channel, std::vector<double>(31, -channel)});
    }
    // Channel 0 stands outside the numbered channels and has its own colour; the name holds
    // characters that would break the markup if written unescaped.
    curves.push_back({"A & B <sum>", 0, std::vector<double>(31, 3.0)});
    SvgChartOptions options;
    options.Title = "Amp 1 \"front\"";
    const std::string svg = ResponseSvg(hz, curves, options);

    const XmlCheck check = CheckXml(svg);
    ASSERT_TRUE(check.WellFormed) << check.Error;
    EXPECT_EQ(check.Root, "svg");
    const auto paths = ElementsNamed(check, "path");
    ASSERT_EQ(paths.size(), curves.size());
    std::set<std::string> colours;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Also fixes the drawing order: path i belongs to curve i.
        EXPECT_EQ(paths[i]->Attributes.at("stroke"), ChannelColour(curves[i].Channel));
        colours.insert(paths[i]->Attributes.at("stroke"));
        int moves = 0;
        EXPECT_EQ(PathPoints(paths[i]->Attributes.at("d"), &moves).size(), 31u);
        // A single move command means the line is drawn without a break.
        EXPECT_EQ(moves, 1);
    }
    EXPECT_EQ(colours.size(), 6u);  // five channels and the neutral grey
    // The legend names every curve, escaped.
    EXPECT_NE(svg.find(">CH3</text>"), std::string::npos);
    EXPECT_NE(svg.find(">A &amp; B &lt;sum&gt;</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Amp 1 &quot;front&quot;</text>"), std::string::npos);
}

TEST(ResponseExportTest, SvgHasDecadeAndThirdOctaveGridLines) {
    // With no data at all the chart must still be valid and carry its grid.
    const std::string svg = ResponseSvg(std::vector<double>{}, std::vector<ResponseCurve>{});
    const XmlCheck check = CheckXml(svg);
    ASSERT_TRUE(check.WellFormed) << check.Error;
    // Lines inside each group, counted by walking the elements in order.
    std::map<std::string, int> linesIn;
    // Since Parent holds just "g", the class of the last group seen is carried along to tell which
    // group a line belongs to.
    std::string group;
    for (const Element& element : check.Elements) {
        if (element.Name == "g") {
            group = element.Attributes.count("class") ? element.Attributes.at("class") : "";
        } else if (element.Name == "line" && element.Parent == "g") {
            ++linesIn[group];
        }
    }
    EXPECT_EQ(linesIn["decade"], 3);         // 100 Hz, 1 kHz, 10 kHz
    // From 20 Hz to 20 kHz there are 30 third-octave steps, hence 30 lines after 20 Hz; less the 3
    // decades that leaves 27.
    EXPECT_EQ(linesIn["third-octave"], 27);  // 25 Hz .. 20 kHz, decades left out
    EXPECT_GE(linesIn["level"], 4);
    EXPECT_TRUE(ElementsNamed(check, "path").empty());
}

// 20 Hz and 20 kHz lie on the left and right edges of the plot frame, the top and bottom
// of the dB range on its top and bottom edges, and the axes are linear in log f and dB.
TEST(ResponseExportTest, SvgAxesMapLogFrequencyAndDbOntoTheFrame) {
    // The second frequency is the geometric mean of the ends, about 632 Hz, which lies halfway
    // along a log axis. The last two fall outside the axis.
    const std::vector<double> hz = {20.0, std::sqrt(20.0 * 20000.0), 20000.0, 10.0, 30000.0};
    const std::vector<ResponseCurve> curves = {{"x", 1, {10.0, 0.0, -20.0, 0.0, 0.0}}};
    SvgChartOptions options;
    // A fixed range makes the vertical positions predictable: 0 dB is 10 dB below the top of a 30
    // dB span, one third of the way down.
    options.MinDb = -20.0;
    options.MaxDb = 10.0;
    const XmlCheck check = CheckXml(ResponseSvg(hz, curves, options));
    ASSERT_TRUE(check.WellFormed) << check.Error;
    const Element* frame = nullptr;
    for (const Element& element : check.Elements) {
        if (element.Name == "rect" && element.Attributes.count("class") &&
            element.Attributes.at("class") == "frame") {
            frame = &element;
        }
    }
    ASSERT_NE(frame, nullptr);
    // SVG y grows downwards, so the frame's y is its top edge and belongs to MaxDb.
    const double left = std::stod(frame->Attributes.at("x"));
    const double top = std::stod(frame->Attributes.at("y"));
    const double right = left + std::stod(frame->Attributes.at("width"));
    const double bottom = top + std::stod(frame->Attributes.at("height"));

    const auto paths = ElementsNamed(check, "path");
    ASSERT_EQ(paths.size(), 1u);
    int moves = 0;
    const auto points = PathPoints(paths[0]->Attributes.at("d"), &moves);
    // Points off the axis are dropped, not moved to the edge, where they would draw a false
    // vertical line.
    ASSERT_EQ(points.size(), 3u);  // 10 Hz and 30 kHz are off the axis
    EXPECT_NEAR(points[0].first, left, 0.01);
    EXPECT_NEAR(points[0].second, top, 0.01);
    EXPECT_NEAR(points[1].first, (left + right) / 2, 0.01);
    EXPECT_NEAR(points[1].second, top + (bottom - top) / 3, 0.01);
    EXPECT_NEAR(points[2].first, right, 0.01);
    EXPECT_NEAR(points[2].second, bottom, 0.01);
}

TEST(ResponseExportTest, SvgPathBreaksAtValuesItCannotDraw) {
    const std::vector<double> hz = {20, 100, 1000, 5000, 20000};
    const std::vector<ResponseCurve> curves = {{"gap", 2, {0.0, 1.0, kNaN, 2.0, 3.0}}};
    const XmlCheck check = CheckXml(ResponseSvg(hz, curves));
    ASSERT_TRUE(check.WellFormed) << check.Error;
    int moves = 0;
    const auto points = PathPoints(ElementsNamed(check, "path")[0]->Attributes.at("d"), &moves);
    EXPECT_EQ(points.size(), 4u);
    // The NaN at 1000 Hz is skipped and the next value starts afresh, so there is one move at 20
    // Hz and one at 5000 Hz.
    EXPECT_EQ(moves, 2);
}

TEST(ResponseExportTest, ChartRangeFollowsTheCurves) {
    struct Row {
        const char* name;
        std::vector<double> values;
        double min;
        double max;
    };
    // The range is at least -12 to 6 dB and widens in steps of 6: 9.5 raises the top to 12, -40
    // lowers the bottom to -42. The span stops at 72 dB below the top, so -120 gives 6 - 72 = -66,
    // or 18 - 72 = -54 when 13 dB has raised the top to 18.
    const Row rows[] = {
        {"nothing", {}, -12, 6},
        {"only NaN", {kNaN}, -12, 6},
        {"small", {-3, 4}, -12, 6},
        {"boost", {9.5, -1}, -12, 12},
        {"deep cut", {-40, 0}, -42, 6},
        {"floor", {-120, 0}, -66, 6},
        {"floor and boost", {-120, 13}, -54, 18},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<ResponseCurve> curves = {{"c", 1, row.values}};
        const DbRange range = ChartDbRange(curves);
        EXPECT_EQ(range.Min, row.min);
        EXPECT_EQ(range.Max, row.max);
    }
}

}  // namespace
}  // namespace orvan
