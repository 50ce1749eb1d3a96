/*
 * Reads a settings file in stages and hands out amplifier sections from it. ReadFileSections first
 * checks the document, then collects the found count and the identity of each address into a
 * FileSections that also carries the document. From there TakeAmpSection picks one section for
 * editing, to be written back by WriteChannels, while ViewSettings gathers the sections that name
 * an amplifier for display. The Load functions chain these stages from a path. A failure travels
 * as one line of text beside an empty optional, so callers test the optional first.
 */
#include "files/file_sections.h"

#include <charconv>
#include <system_error>

#include "files/zov_file.h"
#include "model/channel_names.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

// What a section without a known kind is read as: the window, with no device, offers all
// five channels and saves them all.
constexpr std::uint16_t kAllChannelsIdentity =
    kIdentityPairOneTwo | kIdentityPairThreeFour | static_cast<std::uint16_t>(AmpKind::FiveChannel);

// A plain decimal value of the file, as the program writes them; nothing for any other text.
std::optional<std::uint32_t> DecimalFrom(const std::string& text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no blanks and takes no plus sign, and it stops at the first character that
    // is not a digit. "12 " and "12a" therefore fail because rest is short of end, and 4294967296
    // fails through error because it does not fit 32 bits.
    if (text.empty() || error != std::errc{} || rest != end) {
        return std::nullopt;
    }
    return value;
}

// "AMP-1, AMP-3": the sections that hold settings, or those that name an amplifier.
std::string SectionList(const FileSections& sections, bool named) {
    std::string list;
    for (int address = 1; address <= kAddressCount; ++address) {
        const bool take = named ? sections.NamesAmplifierAt(address)
                                : HoldsAmpSettings(sections.Document, address);
        if (take) {
            list += (list.empty() ? "" : ", ") + AmpSectionName(address);
        }
    }
    return list;
}

// Numbers come out ascending; a mask without channel bits gives an empty list.
std::vector<int> ChannelNumbers(std::uint8_t bits) {
    std::vector<int> channels;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if ((bits & ChannelBit(channel)) != 0) {
            channels.push_back(channel);
        }
    }
    return channels;
}

}  // namespace

bool FileSections::NamesAmplifierAt(int address) const {
    // The address test has to come first, because it guards the index into DeviceInfo. A missing
    // value and a stored 0 both give false.
    return AmpModel::IsAddress(address) && DeviceInfo[address] && *DeviceInfo[address] != 0;
}

// A Device Info of 0 counts only together with a nonzero AmpFound; without one it merely means
// that no device was there to name.
bool FileSections::WrittenWithoutAmplifierAt(int address) const {
    return AmpFound && *AmpFound != 0 && AmpModel::IsAddress(address) && DeviceInfo[address] &&
           *DeviceInfo[address] == 0;
}

LoadedFileSections ReadFileSections(ProfileDocument document, const fs::path& path) {
    if (auto problem = SettingsReadProblem(path, document.Source())) {
        return {std::nullopt, *problem};
    }
    FileSections sections;
    sections.AmpFound = DecimalFrom(document.Get(kSystemSection, kAmpFoundKey, ""));
    for (int address = 1; address <= kAddressCount; ++address) {
        const auto value = DecimalFrom(document.Get(AmpSectionName(address), kDeviceInfoKey, ""));
        // The range is checked before the cast: 65536 would otherwise be cut to 0 and pass for an
        // address without an amplifier. A larger value stays empty, like a missing one.
        if (value && *value <= 0xFFFF) {
            sections.DeviceInfo[address] = static_cast<std::uint16_t>(*value);
        }
    }
    // Moved only now, since the loop above still reads from document.
    sections.Document = std::move(document);
    return {std::move(sections), {}};
}

LoadedFileSections LoadFileSections(const fs::path& path) {
    return ReadFileSections(ProfileDocument::Load(path), path);
}

LoadedAmpSection TakeAmpSection(FileSections sections, const fs::path& path, int address) {
    if (!AmpModel::IsAddress(address) || !HoldsAmpSettings(sections.Document, address)) {
        const std::string others = SectionList(sections, false);
        return {std::nullopt,
                path.string() + ": no settings for " + AmpSectionName(address) + " in it (" +
                    (others.empty() ? MissingAmpSettings(sections.Document).value_or("")
                                    : "it has " + others) +
                    ")"};
    }
    // Such a section does exist, so the check above lets it through, but what it holds are not the
    // settings of a real amplifier.
    if (sections.WrittenWithoutAmplifierAt(address)) {
        const std::string named = SectionList(sections, true);
        return {std::nullopt,
                path.string() + ": no amplifier was at " + AmpSectionName(address) +
                    " when it was written (amplifiers: " + (named.empty() ? "none" : named) + ")"};
    }
    AmpSection section;
    section.Address = address;
    section.Model.ResetRecord(address);
    const auto identity = sections.DeviceInfo[address];
    // A missing identity also counts as unknown. The next line dereferences identity only when
    // KnownKind is true, which implies that it holds a value.
    section.KnownKind = identity && IsAmplifierKind(KindFromIdentity(*identity));
    section.Model.AmpTable[address] = section.KnownKind ? *identity : kAllChannelsIdentity;
    ReadAmpSection(section.Model, address, sections.Document);
    // Kind() asks the model, so this must follow the AmpTable entry made above; the fallback
    // identity is what yields five channels here.
    section.Channels = ChannelNumbers(KeptChannelsFor(section.Kind()));
    section.Document = std::move(sections.Document);
    return {std::move(section), {}};
}

LoadedAmpSection LoadAmpSection(const fs::path& path, int address) {
    LoadedFileSections loaded = LoadFileSections(path);
    if (!loaded.Sections) {
        return {std::nullopt, loaded.Error};
    }
    return TakeAmpSection(std::move(*loaded.Sections), path, address);
}

std::optional<std::string> WriteChannels(AmpSection& section, const std::vector<int>& channels,
                                         const fs::path& out) {
    const AmpRecord& record = section.Model.Record(section.Address);
    for (const int channel : channels) {
        // A refused channel returns before Save, so the output file is not touched, although
        // channels earlier in the list have already been changed in section.Document.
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

LoadedSettingsFile ViewSettings(const FileSections& sections, const fs::path& path) {
    SettingsFileView view;
    for (int address = 1; address <= kAddressCount; ++address) {
        view.model.ResetRecord(address);
        if (!sections.NamesAmplifierAt(address)) {
            continue;
        }
        const std::uint16_t identity = *sections.DeviceInfo[address];
        view.model.AmpTable[address] = identity;
        // The identity stays in the model for the caller to show, but the section is not read, and
        // its record keeps the reset values.
        if (!IsAmplifierKind(KindFromIdentity(identity))) {
            view.unknown.push_back(address);
            continue;
        }
        ReadAmpSection(view.model, address, sections.Document);
        view.addresses.push_back(address);
    }
    // A file with nothing but unknown kinds is still a result, so that those addresses can be
    // reported.
    if (view.addresses.empty() && view.unknown.empty()) {
        return {std::nullopt, path.string() +
                                  ": no amplifier settings in it (no AMP-1 to AMP-10 "
                                  "section names an amplifier in its Device Info)"};
    }
    return {std::move(view), {}};
}

LoadedSettingsFile LoadSettingsForShow(const fs::path& path) {
    const LoadedFileSections loaded = LoadFileSections(path);
    if (!loaded.Sections) {
        return {std::nullopt, loaded.Error};
    }
    return ViewSettings(*loaded.Sections, path);
}

}  // namespace orvan
