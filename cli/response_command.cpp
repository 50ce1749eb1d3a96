/*
 * Turns one amplifier section of a settings file into frequency-response curves and writes them as
 * CSV or SVG. RunResponse first compares output and input, then has LoadResponse build the table,
 * formats the whole text in memory and writes it last, so a failed load leaves an existing output
 * file as it was. LoadResponse prints nothing: a failure comes back as text in place of the table,
 * and RunResponse puts it on stderr.
 */
#include "cli/response_command.h"

#include <algorithm>

#include "cli/amp_report.h"
#include "files/file_access.h"
#include "files/file_sections.h"
#include "files/zov_file.h"
#include "model/amp_model.h"
#include "model/channel_names.h"
#include "model/response.h"
#include "model/scales.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

constexpr double kLowestHz = kFreqFloorHz;
constexpr double kHighestHz = kFreqCeilingHz;

std::string ChannelList(const std::vector<ResponseCurve>& curves) {
    std::string list;
    for (const ResponseCurve& curve : curves) {
        list += (list.empty() ? "" : ", ") + curve.Name;
    }
    return list;
}

}  // namespace

LoadedResponse LoadResponse(const fs::path& path, int address, int channel, int points) {
    LoadedAmpSection loaded = LoadAmpSection(path, address);
    if (!loaded.Section) {
        return {std::nullopt, loaded.Error};
    }
    const AmpSection& section = *loaded.Section;
    std::vector<int> channels = section.Channels;
    // A single channel is checked against the section before it replaces the list, so the loop
    // below meets only channels that the section's kind has.
    if (channel != 0) {
        if (auto problem = ChannelProblem(section, path, channel)) {
            return {std::nullopt, *problem};
        }
        channels = {channel};
    }

    ResponseTable table;
    table.Frequencies = LogFrequencies(kLowestHz, kHighestHz, points);
    // The point count is judged by its result: a grid of fewer than two frequencies is reported as
    // a --points value outside its limits.
    if (table.Frequencies.size() < 2) {
        return {std::nullopt, "--points: expected a number from " +
                                  std::to_string(kResponsePointsMin) + " to " +
                                  std::to_string(kResponsePointsMax)};
    }
    const AmpRecord& record = section.Model.Record(address);
    for (const int c : channels) {
        // The dereference below relies on c being a channel the record has filters for.
        const std::optional<ChannelFilters> filters = RecordChannelFilters(record, c);
        table.Curves.push_back({ChannelName(c), c, filters->MagnitudesDb(table.Frequencies)});
    }
    table.Title = AmpSectionName(address) +
                  (section.KnownKind ? " (" + KindWords(section.Kind()) + ")" : std::string()) +
                  ", " + path.filename().string();
    return {std::move(table), {}};
}

int RunResponse(const CliRequest& request, TerminalIo& io, std::ostream& out) {
    const auto fail = [&io](const std::string& reason) {
        io.err << "orvan-cli: " << reason << '\n';
        return 1;
    };
    const bool toStdout = request.output == "-";
    // With an error_code, equivalent returns false instead of throwing when the comparison fails,
    // so an output that does not exist yet is accepted.
    std::error_code error;
    // Writing the curves over the settings file they come from would lose the settings.
    if (!toStdout && fs::equivalent(request.file, request.output, error)) {
        return fail(request.output + " is the settings file being read; choose another output");
    }
    const LoadedResponse loaded =
        LoadResponse(request.file, request.address, request.channel, request.points);
    if (!loaded.table) {
        return fail(loaded.error);
    }
    const ResponseTable& table = *loaded.table;
    std::string text;
    if (request.format == ResponseFormat::Svg) {
        SvgChartOptions options;
        options.Title = table.Title;
        text = ResponseSvg(table.Frequencies, table.Curves, options);
    } else {
        text = ResponseCsv(table.Frequencies, table.Curves);
    }
    if (toStdout) {
        out << text;
    } else {
        if (!ReplaceFileAtomically(request.output, text)) {
            return fail("cannot write " + request.output);
        }
        out << "response: " << ChannelList(table.Curves) << " of AMP-" << request.address
            << " written to " << request.output << '\n';
    }
    // Buffered text may fail only when it is flushed, so the stream is tested after this;
    // otherwise a full disk could still end in status 0.
    out.flush();
    return out ? 0 : fail("cannot write the output");
}

}  // namespace orvan
