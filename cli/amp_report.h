#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "files/file_sections.h"
#include "model/amp_kind.h"
#include "model/amp_model.h"

// What the command line prints about amplifiers: the list a scan found, and the settings
// of each amplifier as readable tables or as JSON. Every value is shown with the texts
// the control panel uses for it.
namespace orvan {

// The version of the shape of every --json output, the first key of each. It changes only
// when a key is removed, renamed or changes its meaning; new keys keep it.
inline constexpr int kJsonFormatVersion = 1;

// "five-channel", "four-channel", "two-channel", "subwoofer"; "unknown" for anything else.
std::string KindWords(AmpKind kind);
// The channels of a kind: "CH1-CH5", "CH1-CH4", "CH1-CH2", "CH5"; empty for an unknown kind.
std::string ChannelRange(AmpKind kind);

// Addresses 1..10 where an amplifier answered discovery, ascending. Empty when nothing
// answered (the offline stand-in of address 1 is not an amplifier).
std::vector<int> FoundAddresses(const AmpModel& model);

// "AMP-1, AMP-3": the amplifiers at `addresses`, in their order.
std::string AmpList(const std::vector<int>& addresses);

// One line per amplifier found, then whether the remote controller answered.
std::string ScanText(const AmpModel& model, bool remotePresent);
nlohmann::ordered_json ScanJson(const AmpModel& model, bool remotePresent);

// The settings of the amplifier at `address` as held in its record.
std::string SettingsText(const AmpModel& model, int address);
nlohmann::ordered_json SettingsJson(const AmpModel& model, int address);
// The same for some of its channels only, in the order given.
std::string SettingsText(const AmpModel& model, int address, const std::vector<int>& channels);
nlohmann::ordered_json SettingsJson(const AmpModel& model, int address,
                                    const std::vector<int>& channels);
// One channel's object of SettingsJson.
nlohmann::ordered_json ChannelSettingsJson(const AmpRecord& record, int channel);

// A crossover mode's family as the tables print it ("BUTTERWORTH", "LINKWITZ-RILEY",
// "BESSEL"), and its slope in dB per octave.
std::string FamilyText(std::uint8_t mode);
int SlopeDb(std::uint8_t mode);

// Why `channel` cannot be tuned in the section ("AMP-3 in car.zov is a two-channel amplifier
// without CH3 (it has CH1-CH2)"), or nothing.
std::optional<std::string> ChannelProblem(const AmpSection& section,
                                          const std::filesystem::path& path, int channel);

std::string SettingsFileText(const SettingsFileView& view);
nlohmann::ordered_json SettingsFileJson(const SettingsFileView& view);

}  // namespace orvan
