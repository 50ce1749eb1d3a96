/*
 * Loads one amplifier's section into a model, tells whether a channel belongs to it, and writes
 * changed channels back. The loaded section keeps the parsed document beside the model: callers
 * change the model's record, and WriteChannels copies the named channels from there into the
 * document before saving it. A change that is made in the record but whose channel is not passed
 * to WriteChannels does not reach the file.
 */
#include "cli/settings_section.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "cli/amp_report.h"
#include "files/zov_file.h"
#include "model/channel_names.h"

namespace orvan {

namespace {

namespace fs = std::filesystem;

// What a section without a known kind is read as: the window, with no device, offers all
// five channels and saves them all.
constexpr std::uint16_t kAllChannelsIdentity =
    kIdentityPairOneTwo | kIdentityPairThreeFour | static_cast<std::uint16_t>(AmpKind::FiveChannel);

// The whole text must be an unsigned decimal number. from_chars skips no blanks and takes no sign
// here, and the test of rest refuses a tail, so "12a" and " 12" give nothing, as does a value
// beyond 32 bits.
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
    // The bound comes before the cast, which would otherwise wrap: 65537 would turn into identity
    // 1.
    if (!value || *value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// A file read back from the link names the amplifiers found in "AMP Found" and gives every
// other address a "Device Info" of 0 and factory values.
bool WrittenWithoutAmplifierAt(const ProfileDocument& document, int address) {
    const auto found = DecimalFrom(document.Get(kSystemSection, kAmpFoundKey, ""));
    const auto identity = IdentityOf(document, address);
    // Both numbers must be readable. When the count of found amplifiers is missing or 0, an
    // identity of 0 is no ground for refusal and the section is loaded.
    return found && *found != 0 && identity && *identity == 0;
}

std::string SectionList(const ProfileDocument& document, bool named) {
    std::string list;
    for (int address = 1; address <= kAddressCount; ++address) {
        const auto identity = IdentityOf(document, address);
        // With named, a section is listed for a non-zero identity; without it, for holding
        // settings. The two error messages of LoadAmpSection need these different lists.
        const bool take = named ? identity && *identity != 0 : HoldsAmpSettings(document, address);
        if (take) {
            list += (list.empty() ? "" : ", ") + AmpSectionName(address);
        }
    }
    return list;
}

}  // namespace

LoadedAmpSection LoadAmpSection(const fs::path& path, int address) {
    LoadedAmpSection loaded;
    ProfileDocument document = ProfileDocument::Load(path);
    if (auto problem = SettingsReadProblem(path, document.Source())) {
        loaded.Error = *problem;
        return loaded;
    }
    // The address is checked first, so one out of range is not looked up in the document.
    if (!AmpModel::IsAddress(address) || !HoldsAmpSettings(document, address)) {
        const std::string others = SectionList(document, false);
        loaded.Error =
            path.string() + ": no settings for " + AmpSectionName(address) + " in it (" +
            (others.empty() ? MissingAmpSettings(document).value_or("") : "it has " + others) + ")";
        return loaded;
    }
    if (WrittenWithoutAmplifierAt(document, address)) {
        const std::string named = SectionList(document, true);
        loaded.Error = path.string() + ": no amplifier was at " + AmpSectionName(address) +
                       " when it was written (amplifiers: " + (named.empty() ? "none" : named) +
                       ")";
        return loaded;
    }
    AmpSection section;
    section.Address = address;
    section.Model.ResetRecord(address);
    const auto identity = IdentityOf(document, address);
    // An identity counts as known only if its kind has channels. Any other, or an unreadable one,
    // is replaced by kAllChannelsIdentity, which must be in AmpTable before KindOf is asked.
    const bool known = identity && !ChannelsOf(KindFromIdentity(*identity)).empty();
    section.Model.AmpTable[address] = known ? *identity : kAllChannelsIdentity;
    const AmpKind kind = section.Model.KindOf(address);
    ReadAmpSection(section.Model, address, document);
    section.Channels = ChannelsOf(kind);
    section.Kind = known ? KindWords(kind) + " amplifier" : "amplifier";
    // The document is moved only now because the reads above still need it.
    section.Document = std::move(document);
    loaded.Section = std::move(section);
    return loaded;
}

std::optional<std::string> ChannelProblem(const AmpSection& section, const fs::path& path,
                                          int channel) {
    if (std::ranges::find(section.Channels, channel) != section.Channels.end()) {
        return std::nullopt;
    }
    const AmpKind kind = section.Model.KindOf(section.Address);
    return AmpSectionName(section.Address) + " in " + path.string() + " is a " + section.Kind +
           " without " + ChannelName(channel) + " (it has " + ChannelRange(kind) + ")";
}

std::optional<std::string> WriteChannels(AmpSection& section, const std::vector<int>& channels,
                                         const fs::path& out) {
    const AmpRecord& record = section.Model.Record(section.Address);
    // All channels go into the document in memory before anything is saved, so a channel that
    // fails leaves the output file untouched. The document may by then hold the channels before
    // it. An empty list still saves the document.
    for (const int channel : channels) {
        if (!UpdateChannelKeys(section.Document, section.Address, channel, record)) {
            return "cannot put " + ChannelName(channel) + " into " + out.string();
        }
    }
    std::error_code error;
    if (!section.Document.Save(out, &error)) {
        return "cannot write " + out.string() + (error ? ": " + error.message() : std::string());
    }
    return std::nullopt;
}

}  // namespace orvan
