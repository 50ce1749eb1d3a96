/*
 * Works out which amplifiers hold settings other than those in the window, and words the result
 * for the caption and the warning. HeldSettings produces the records as they would be after
 * storing now, and AddressesThatDiffer compares them with a baseline of the same shape, address by
 * address. The two text functions only format what they are given.
 */
#include "panel/stored_state.h"

#include "link/groups.h"

namespace orvan {
namespace {

constexpr std::string_view kCaptionSeparator = " \u2014 ";

// The channels whose settings an amplifier of the kind keeps: the blocks StoreWorking
// stores for it. A kind nobody named has none.
std::uint8_t KeptChannels(AmpKind kind) {
    std::uint8_t channels = 0;
    if (HasChannelsOneTwo(kind)) {
        channels |= kChannelsOneTwo;
    }
    if (HasChannelsThreeFour(kind)) {
        channels |= ChannelBit(3) | ChannelBit(4);
    }
    if (HasChannelFive(kind)) {
        channels |= kChannelFiveOnly;
    }
    return channels;
}

bool Answered(const AmpModel& model, int address) {
    // Address 1 is bit 0, so address 3 tests bit 2. The address must be at least 1, as a negative
    // shift is undefined.
    return (model.AddressMask >> (address - 1) & 1u) != 0;
}

}  // namespace

HeldRecords HeldSettings(const AmpModel& model) {
    // StoreWorking changes the model it is called on, so it runs on a copy.
    AmpModel held = model;
    held.StoreWorking();
    return held.Records;
}

std::vector<int> AddressesThatDiffer(const AmpModel& model, const HeldRecords& baseline) {
    const HeldRecords held = HeldSettings(model);
    const bool noneAnswered = model.AddressMask == 0;
    std::vector<int> differ;
    for (int address = 1; address <= kAddressCount; ++address) {
        // An address that neither branch below claims keeps the kind None, gets no channels and is
        // skipped.
        AmpKind kind = AmpKind::None;
        if (Answered(model, address)) {
            kind = model.KindOf(address);
        } else if (noneAnswered && address == model.CurrentAddress) {
            // Once a single amplifier has answered, this case is off for every address, and a
            // current address that did not answer is no longer compared.
            kind = model.EditedKind();
        }
        const std::uint8_t channels = KeptChannels(kind);
        const std::size_t index = static_cast<std::size_t>(address - 1);
        // Records are mostly equal field for field; only those that are not need the
        // closer look that ignores what is never sent.
        if (channels == 0 || held[index] == baseline[index]) {
            continue;
        }
        // Records can be unequal and still give no differing groups, for instance when the
        // difference lies in channels this kind lacks.
        if (!GroupsThatDiffer(held[index], baseline[index], channels).empty()) {
            differ.push_back(address);
        }
    }
    return differ;
}

std::string WindowCaption(std::string_view program, const CaptionState& state) {
    std::string caption(program);
    if (!state.FileName.empty()) {
        caption += kCaptionSeparator;
        caption += state.FileName;
    }
    if (state.Offline) {
        caption += kCaptionSeparator;
        caption += "offline";
    }
    if (state.NotStored) {
        // The star follows the last part directly, without a separator, so it ends the caption
        // whichever parts are present.
        caption += '*';
    }
    return caption;
}

std::string NotStoredText(const std::vector<int>& addresses) {
    if (addresses.empty()) {
        return {};
    }
    std::string text = kNotStoredPrefix;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        text += (i == 0 ? "AMP-" : ", AMP-") + std::to_string(addresses[i]);
    }
    return text;
}

}  // namespace orvan
