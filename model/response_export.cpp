/*
 * Turns response curves into text by plain string building, as a CSV table or an SVG chart. The
 * chart first fixes its plot rectangle and dB range in one ChartGeometry. The grid, curve and
 * legend helpers then read that geometry, so they share one mapping from Hz and dB to canvas
 * units. Numbers with decimals pass through Fixed, and caller-supplied names and titles through
 * CsvField or XmlText, so values and labels cannot break the format around them. No state is kept
 * between calls.
 */
#include "model/response_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace orvan {

namespace {

constexpr double kDbRounding = 6.0;
constexpr double kDeepestSpanDb = 72.0;

// Locale-independent fixed-point text; the C++ stream and printf routes would follow the
// user's locale and write decimal commas into a CSV.
std::string Fixed(double value, int decimals) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the text ends at the returned pointer.
    std::string text(buffer.data(), result.ptr);
    // A small negative value can round to zero and keep its sign: -0.0004 with three decimals
    // comes out as "-0.000" and leaves here as "0.000".
    if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') {
        text.erase(0, 1);  // no "-0.000"
    }
    return text;
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is written twice, so 5" sub, left becomes "5"" sub, left".
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string XmlText(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                // Control characters other than tab and line breaks are not allowed in XML.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') {
                    escaped += c;
                }
                break;
        }
    }
    return escaped;
}

// Where things go on the canvas.
struct ChartGeometry {
    double Left = 0;
    double Right = 0;
    double Top = 0;
    double Bottom = 0;
    DbRange Range;

    // Equal frequency ratios take equal widths. The axis spans three decades, so with Left 56 and
    // Right 650, 200 Hz lies a third of the way along, at 254.
    double X(double hz) const {
        const double span = std::log10(kChartHighHz / kChartLowHz);
        return Left + std::log10(hz / kChartLowHz) / span * (Right - Left);
    }
    // SVG y grows downwards, so Range.Max maps to Top and Range.Min to Bottom. With -12..6 dB
    // between 34 and 406, 0 dB lands at 158. Range.Max must be above Range.Min, and Bottom must
    // not be above Top, or the division and the clamp lose their meaning.
    double Y(double db) const {
        const double y = Top + (Range.Max - db) / (Range.Max - Range.Min) * (Bottom - Top);
        // Far-off values are clipped anyway; keep their coordinates short.
        const double reach = Bottom - Top;
        return std::clamp(y, Top - reach, Bottom + reach);
    }
};

std::string Line(double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + Fixed(x1, 2) + "\" y1=\"" + Fixed(y1, 2) + "\" x2=\"" + Fixed(x2, 2) +
           "\" y2=\"" + Fixed(y2, 2) + "\"/>\n";
}

std::string Text(double x, double y, std::string_view anchor, std::string_view text) {
    return "<text x=\"" + Fixed(x, 2) + "\" y=\"" + Fixed(y, 2) + "\" text-anchor=\"" +
           std::string(anchor) + "\">" + XmlText(text) + "</text>\n";
}

// Keeps the number of level lines moderate: an 18 dB span gets 3 dB steps and a 72 dB span 12 dB
// steps, seven lines each. The default range stays within 72 dB, so the 24 dB step needs a range
// set by the caller.
double DbGridStep(const DbRange& range) {
    const double span = range.Max - range.Min;
    return span <= 24.0 ? 3.0 : span <= 48.0 ? 6.0 : span <= 96.0 ? 12.0 : 24.0;
}

std::string FrequencyGrid(const ChartGeometry& g) {
    // Third-octave lines at the base-ten centres 10^(k/10), which fall on the decades.
    std::string thirds = "<g class=\"third-octave\" stroke=\"#e6e6e6\">\n";
    std::string decades = "<g class=\"decade\" stroke=\"#b4b4b4\">\n";
    // 10^1.4 is about 25.1 Hz and 10^4.3 about 19953 Hz, the outermost centres inside the axis; k
    // = 13 would fall just below 20 Hz. Multiples of ten are the decades 100 Hz, 1 kHz and 10 kHz.
    for (int k = 14; k <= 43; ++k) {
        const double hz = std::pow(10.0, k / 10.0);
        const std::string line = Line(g.X(hz), g.Top, g.X(hz), g.Bottom);
        (k % 10 == 0 ? decades : thirds) += line;
    }
    std::string labels = "<g class=\"frequency-labels\" fill=\"#333333\">\n";
    for (const auto& [hz, text] : kChartFrequencyLabels) {
        labels += Text(g.X(hz), g.Bottom + 14, "middle", text);
    }
    labels += Text((g.Left + g.Right) / 2, g.Bottom + 30, "middle", "Frequency (Hz)");
    return thirds + "</g>\n" + decades + "</g>\n" + labels + "</g>\n";
}

std::string LevelGrid(const ChartGeometry& g) {
    const double step = DbGridStep(g.Range);
    std::string lines = "<g class=\"level\" stroke=\"#d2d2d2\">\n";
    std::string labels = "<g class=\"level-labels\" fill=\"#333333\">\n";
    // Starts at the first multiple of the step inside the range, so 0 dB is on the grid whenever
    // it is in range: -20..10 dB with a step of 6 gives -18, -12, -6, 0 and 6. The small allowance
    // keeps a top line that rounding puts just above Range.Max.
    for (double db = std::ceil(g.Range.Min / step) * step; db <= g.Range.Max + 1e-9; db += step) {
        lines += Line(g.Left, g.Y(db), g.Right, g.Y(db));
        labels += Text(g.Left - 6, g.Y(db) + 4, "end", Fixed(db, 0));
    }
    labels += Text(g.Left - 6, g.Top - 10, "end", "dB");
    return lines + "</g>\n" + labels + "</g>\n";
}

std::string CurvePath(const ChartGeometry& g, std::span<const double> frequencies,
                      const ResponseCurve& curve) {
    std::string d;
    bool drawing = false;
    const std::size_t count = std::min(frequencies.size(), curve.MagnitudesDb.size());
    for (std::size_t i = 0; i < count; ++i) {
        const double hz = frequencies[i];
        const double db = curve.MagnitudesDb[i];
        // Written as a negated range test so that a NaN frequency fails too. Clearing the flag
        // makes the next good point start with "M", so no line is drawn across the gap: good,
        // good, NaN, good, good gives M L M L.
        if (!(hz >= kChartLowHz && hz <= kChartHighHz) || !std::isfinite(db)) {
            drawing = false;
            continue;
        }
        d += (d.empty() ? "" : " ") + std::string(drawing ? "L" : "M") + Fixed(g.X(hz), 2) + " " +
             Fixed(g.Y(db), 2);
        drawing = true;
    }
    return "<path stroke=\"" + std::string(ChannelColour(curve.Channel)) + "\" d=\"" + d + "\"/>\n";
}

std::string Legend(const ChartGeometry& g, std::span<const ResponseCurve> curves) {
    std::string legend = "<g class=\"legend\" stroke-width=\"2\" fill=\"#222222\">\n";
    // Entries are 18 units apart in the order of the curves, and fit in the 150 units ResponseSvg
    // leaves to the right of the plot.
    double y = g.Top + 8;
    for (const ResponseCurve& curve : curves) {
        legend += "<line x1=\"" + Fixed(g.Right + 14, 2) + "\" y1=\"" + Fixed(y, 2) + "\" x2=\"" +
                  Fixed(g.Right + 38, 2) + "\" y2=\"" + Fixed(y, 2) + "\" stroke=\"" +
                  std::string(ChannelColour(curve.Channel)) + "\"/>\n";
        legend += Text(g.Right + 44, y + 4, "start", curve.Name);
        y += 18;
    }
    return legend + "</g>\n";
}

}  // namespace

std::string_view ChannelColour(int channel) {
    constexpr std::array<std::string_view, 5> kColours = {"#1f77b4", "#d62728", "#2ca02c",
                                                          "#ff7f0e", "#9467bd"};
    if (channel < 1 || channel > static_cast<int>(kColours.size())) {
        return "#7f7f7f";
    }
    // The view refers to a string literal, which outlives the local array, so callers may keep it.
    return kColours[static_cast<std::size_t>(channel - 1)];
}

std::string ResponseCsv(std::span<const double> frequencies,
                        std::span<const ResponseCurve> curves) {
    std::string csv = "Hz";
    for (const ResponseCurve& curve : curves) {
        csv += "," + CsvField(curve.Name);
    }
    csv += "\n";
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        csv += Fixed(frequencies[i], 2);
        for (const ResponseCurve& curve : curves) {
            csv += ",";
            // The comma is already written, so a curve shorter than the frequency list still fills
            // its columns and later curves stay under their own headings.
            if (i < curve.MagnitudesDb.size() && std::isfinite(curve.MagnitudesDb[i])) {
                csv += Fixed(curve.MagnitudesDb[i], 3);
            }
        }
        csv += "\n";
    }
    return csv;
}

DbRange ChartDbRange(std::span<const ResponseCurve> curves) {
    bool any = false;
    double low = 0.0;
    double high = 0.0;
    for (const ResponseCurve& curve : curves) {
        for (const double db : curve.MagnitudesDb) {
            if (!std::isfinite(db)) {
                continue;
            }
            low = any ? std::min(low, db) : db;
            high = any ? std::max(high, db) : db;
            any = true;
        }
    }
    DbRange range;
    if (!any) {
        return range;
    }
    // Max has to be settled first, because the depth limit is measured down from it. Curves
    // reaching from -120 to 7.5 dB give Max 12 and Min -120, which the limit then raises to -60.
    range.Max = std::max(range.Max, std::ceil(high / kDbRounding) * kDbRounding);
    range.Min = std::min(range.Min, std::floor(low / kDbRounding) * kDbRounding);
    range.Min = std::max(range.Min, range.Max - kDeepestSpanDb);
    return range;
}

std::string ResponseSvg(std::span<const double> frequencies, std::span<const ResponseCurve> curves,
                        const SvgChartOptions& options) {
    // The minimum size leaves a plot of at least 114 by 122 units after the margins, so the
    // geometry never turns inside out.
    const int width = std::max(options.Width, 320);
    const int height = std::max(options.Height, 200);
    ChartGeometry g;
    g.Left = 56;
    g.Right = width - 150;
    g.Top = 34;
    g.Bottom = height - 44;
    g.Range = ChartDbRange(curves);
    // Each end may be given alone, but the pair is taken or refused as a whole: a MinDb of 10
    // against a default top of 6 leaves both ends at their defaults.
    const DbRange wanted = {options.MinDb.value_or(g.Range.Min),
                            options.MaxDb.value_or(g.Range.Max)};
    if (std::isfinite(wanted.Min) && std::isfinite(wanted.Max) && wanted.Min < wanted.Max) {
        g.Range = wanted;
    }

    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const std::string plotRect = "x=\"" + Fixed(g.Left, 2) + "\" y=\"" + Fixed(g.Top, 2) +
                                 "\" width=\"" + Fixed(g.Right - g.Left, 2) + "\" height=\"" +
                                 Fixed(g.Bottom - g.Top, 2) + "\"";
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg += "<defs><clipPath id=\"plot-area\"><rect " + plotRect + "/></clipPath></defs>\n";
    svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
    if (!options.Title.empty()) {
        svg += "<g class=\"title\" font-size=\"14\" fill=\"#222222\">\n" +
               Text((g.Left + g.Right) / 2, 20, "middle", options.Title) + "</g>\n";
    }
    // SVG paints in document order, so the grid comes first and the curves after it, on top.
    svg += FrequencyGrid(g);
    svg += LevelGrid(g);
    // Strict on both sides: with 0 dB at an edge of the range, the frame already runs there.
    if (g.Range.Min < 0.0 && g.Range.Max > 0.0) {
        svg += "<g class=\"zero-db\" stroke=\"#808080\">\n" +
               Line(g.Left, g.Y(0), g.Right, g.Y(0)) + "</g>\n";
    }
    svg += "<rect class=\"frame\" " + plotRect + " fill=\"none\" stroke=\"#333333\"/>\n";
    svg +=
        "<g class=\"curves\" clip-path=\"url(#plot-area)\" fill=\"none\" stroke-width=\"1.6\" "
        "stroke-linejoin=\"round\">\n";
    for (const ResponseCurve& curve : curves) {
        svg += CurvePath(g, frequencies, curve);
    }
    svg += "</g>\n";
    svg += Legend(g, curves);
    svg += "</svg>\n";
    return svg;
}

}  // namespace orvan
