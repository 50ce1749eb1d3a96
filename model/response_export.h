#pragma once

// Frequency-response curves as text: a CSV table and a self-contained SVG chart. Both
// take the curves as plain numbers, so they serve any set of channels or records.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/scales.h"

namespace orvan {

// One curve: magnitudes in dB, one per frequency of the set it is written with.
struct ResponseCurve {
    std::string Name;
    int Channel = 0;  // 1..5 picks the channel's colour; anything else is drawn grey
    std::vector<double> MagnitudesDb;
};

// The frequency axis of every chart: the audio band, on a log scale.
inline constexpr double kChartLowHz = kFreqFloorHz;
inline constexpr double kChartHighHz = kFreqCeilingHz;
// The frequencies labelled under the axis, with their labels.
inline constexpr std::array<std::pair<double, std::string_view>, 10> kChartFrequencyLabels = {{
    {20, "20"},
    {50, "50"},
    {100, "100"},
    {200, "200"},
    {500, "500"},
    {1000, "1k"},
    {2000, "2k"},
    {5000, "5k"},
    {10000, "10k"},
    {20000, "20k"},
}};

// The fixed colour of a channel's curve ("#rrggbb"), the same in every chart.
std::string_view ChannelColour(int channel);

// Header "Hz" and the curve names; then one row per frequency: the frequency with two
// decimals and each magnitude with three. A magnitude that is missing or not finite
// leaves its cell empty. Names holding a comma, quote or line break are quoted.
std::string ResponseCsv(std::span<const double> frequencies, std::span<const ResponseCurve> curves);

struct SvgChartOptions {
    int Width = 800;
    int Height = 450;
    std::string Title;
    // The dB range shown; by default it is taken from the curves (below).
    std::optional<double> MinDb;
    std::optional<double> MaxDb;
};

// The dB range a chart shows by default: the curves' extremes rounded out to 6 dB, at
// least −12..+6 dB and at most 72 dB deep from its top.
struct DbRange {
    double Min = -12.0;
    double Max = 6.0;
};
DbRange ChartDbRange(std::span<const ResponseCurve> curves);

// A chart with a log frequency axis from 20 Hz to 20 kHz (decade and third-octave grid
// lines), a dB axis, one <path> per curve in its channel's colour, and a legend. Points
// outside 20..20000 Hz or not finite are left out, and the curve goes on after them with
// a new subpath.
std::string ResponseSvg(std::span<const double> frequencies, std::span<const ResponseCurve> curves,
                        const SvgChartOptions& options = {});

}  // namespace orvan
