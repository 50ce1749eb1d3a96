#include "cli/response_command.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "cli/amp_report.h"
#include "files/file_access.h"
#include "files/profile_file.h"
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

// What a file without any kind in a section is read as: the window, with no device,
// offers all five channels and saves them all, so that is what such a section holds.
constexpr std::uint16_t kAllChannelsIdentity =
    kIdentityPairOneTwo | kIdentityPairThreeFour | static_cast<std::uint16_t>(AmpKind::FiveChannel);

// A plain decimal value of the file, as the program writes them; nothing for any other text.
std::optional<std::uint32_t> DecimalFrom(const std::string& text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || rest != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint16_t> IdentityOf(const ProfileDocument& document, int address) {
    const auto value = DecimalFrom(document.Get(AmpSectionName(address), kDeviceInfoKey, ""));
    if (!value || *value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// A file written with amplifiers on the link names them in "AMP Found" and gives every
// other address a "Device Info" of 0 and factory values; one saved without a device names
// none, and its sections hold what was edited.
bool WrittenWithoutAmplifierAt(const ProfileDocument& document, int address) {
    const auto found = DecimalFrom(document.Get(kSystemSection, kAmpFoundKey, ""));
    const auto identity = IdentityOf(document, address);
    return found && *found != 0 && identity && *identity == 0;
}

std::string AmplifiersNamed(const ProfileDocument& document) {
    std::string list;
    for (int address = 1; address <= kAddressCount; ++address) {
        const auto identity = IdentityOf(document, address);
        if (identity && *identity != 0) {
            list += (list.empty() ? "" : ", ") + AmpSectionName(address);
        }
    }
    return list.empty() ? std::string("none") : list;
}

std::string SectionsWithSettings(const ProfileDocument& document) {
    std::string list;
    for (int address = 1; address <= kAddressCount; ++address) {
        if (HoldsAmpSettings(document, address)) {
            list += (list.empty() ? "" : ", ") + AmpSectionName(address);
        }
    }
    return list;
}

std::string NoSection(const fs::path& path, const ProfileDocument& document, int address) {
    const std::string others = SectionsWithSettings(document);
    return path.string() + ": no settings for " + AmpSectionName(address) + " in it (" +
           (others.empty() ? MissingAmpSettings(document).value_or("") : "it has " + others) + ")";
}

std::string ChannelList(const std::vector<ResponseCurve>& curves) {
    std::string list;
    for (const ResponseCurve& curve : curves) {
        list += (list.empty() ? "" : ", ") + curve.Name;
    }
    return list;
}

}  // namespace

LoadedResponse LoadResponse(const fs::path& path, int address, int channel, int points) {
    const ProfileDocument document = ProfileDocument::Load(path);
    if (auto problem = SettingsReadProblem(path, document.Source())) {
        return {std::nullopt, *problem};
    }
    if (!AmpModel::IsAddress(address) || !HoldsAmpSettings(document, address)) {
        return {std::nullopt, NoSection(path, document, address)};
    }
    if (WrittenWithoutAmplifierAt(document, address)) {
        return {std::nullopt, path.string() + ": no amplifier was at " + AmpSectionName(address) +
                                  " when it was written (amplifiers: " + AmplifiersNamed(document) +
                                  ")"};
    }
    AmpModel model;
    model.ResetRecord(address);
    const std::string section = AmpSectionName(address);
    const auto identity = IdentityOf(document, address);
    const bool known = identity && !ChannelsOf(KindFromIdentity(*identity)).empty();
    model.AmpTable[address] = known ? *identity : kAllChannelsIdentity;
    const AmpKind kind = model.KindOf(address);
    ReadAmpSection(model, address, document);

    std::vector<int> channels = ChannelsOf(kind);
    if (channel != 0) {
        if (std::ranges::find(channels, channel) == channels.end()) {
            return {std::nullopt, section + " in " + path.string() + " is a " + KindWords(kind) +
                                      " amplifier without " + ChannelName(channel) + " (it has " +
                                      ChannelRange(kind) + ")"};
        }
        channels = {channel};
    }

    ResponseTable table;
    table.Frequencies = LogFrequencies(kLowestHz, kHighestHz, points);
    if (table.Frequencies.size() < 2) {
        return {std::nullopt, "--points: expected a number from " +
                                  std::to_string(kResponsePointsMin) + " to " +
                                  std::to_string(kResponsePointsMax)};
    }
    const AmpRecord& record = model.Record(address);
    for (const int c : channels) {
        const std::optional<ChannelFilters> filters = RecordChannelFilters(record, c);
        table.Curves.push_back({ChannelName(c), c, filters->MagnitudesDb(table.Frequencies)});
    }
    table.Title = section + (known ? " (" + KindWords(kind) + ")" : std::string()) + ", " +
                  path.filename().string();
    return {std::move(table), {}};
}

int RunResponse(const CliRequest& request, TerminalIo& io, std::ostream& out) {
    const auto fail = [&io](const std::string& reason) {
        io.err << "orvan-cli: " << reason << '\n';
        return 1;
    };
    const bool toStdout = request.output == "-";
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
    out.flush();
    return out ? 0 : fail("cannot write the output");
}

}  // namespace orvan
