/*
 * Answers what a register holds by looking it up in a table of names. The table is filled by
 * calling the map's own helpers for each channel, item and band, and using the register they
 * return as the key. It is built once, on the first lookup, and only read after that.
 * RegisterPlace needs no table and describes a register from its processor and number alone.
 */
#include "link/register_names.h"

#include <map>
#include <utility>

#include "model/amp_record.h"
#include "model/channel_names.h"

namespace orvan {
namespace {

using Key = std::pair<reg::Processor, int>;
using Names = std::map<Key, std::string>;

// A register that already has a name keeps it, because emplace does not overwrite; where two names
// meet, the first one entered wins.
void Name(Names& names, reg::Register where, std::string meaning) {
    names.emplace(Key{where.processor, where.number}, std::move(meaning));
}

void NameChannel(Names& names, int channel) {
    const std::string ch = ChannelName(channel) + " ";
    using Tone = reg::ToneItem;
    const std::pair<Tone, const char*> tones[] = {{Tone::BassFrequency, "bass frequency"},
                                                  {Tone::BassGain, "bass gain"},
                                                  {Tone::TrebleFrequency, "treble frequency"},
                                                  {Tone::TrebleGain, "treble gain"}};
    for (const auto& [item, text] : tones) {
        Name(names, reg::Tone(channel, item), ch + text);
    }
    using Item = reg::SectionItem;
    const std::pair<Item, const char*> items[] = {
        {Item::Stage1Type, "stage 1 type"},           {Item::Stage1Frequency, "stage 1 frequency"},
        {Item::Stage1Damping, "stage 1 damping"},     {Item::Stage2Type, "stage 2 type"},
        {Item::Stage2Frequency, "stage 2 frequency"}, {Item::Stage2Damping, "stage 2 damping"}};
    // Channel 5's high-pass section is its subsonic filter, and the panel calls it so.
    const std::pair<reg::Pass, const char*> passes[] = {
        {reg::Pass::LowPass, "low-pass "},
        {reg::Pass::HighPass, IsSubChannel(channel) ? "subsonic " : "high-pass "}};
    for (const auto& [pass, side] : passes) {
        for (const auto& [item, text] : items) {
            Name(names, reg::Section(channel, pass, item), ch + side + text);
        }
    }
    using Eq = reg::EqItem;
    const std::pair<Eq, const char*> eqItems[] = {
        {Eq::Frequency, " frequency"}, {Eq::Q, " Q"}, {Eq::Gain, " gain"}};
    for (int band = 1; band <= kEqBandCount; ++band) {
        for (const auto& [item, text] : eqItems) {
            Name(names, reg::EqBand(channel, band, item),
                 ch + "EQ band " + std::to_string(band) + text);
        }
    }
    // Without this test channel 5 would put a delay name on main register 182, since the delay
    // helper does not look at the processor.
    if (!IsSubChannel(channel)) {
        Name(names, reg::Delay(channel), ch + "delay");
    }
    Name(names, reg::Level(channel), ch + "gain");
}

// The local static is initialised by the first caller, and the language makes other threads wait
// until that is done. The reference stays valid from then on, so callers need no copy of the
// table.
const Names& AllNames() {
    static const Names names = [] {
        Names built;
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            NameChannel(built, channel);
        }
        Name(built, reg::kPhase, "CH5 phase");
        Name(built, reg::kPhaseCompanion, "CH5 phase companion");
        Name(built, reg::kLevelCompanionA, "CH5 gain companion");
        Name(built, reg::kLevelCompanionB, "CH5 gain companion");
        Name(built, reg::Store(reg::Processor::Main), "store command");
        Name(built, reg::Store(reg::Processor::ChannelFive), "store command");
        return built;
    }();
    return names;
}

}  // namespace

std::string RegisterMeaning(reg::Register where) {
    const Names& names = AllNames();
    // The processor is part of the key because both number their registers from 0: 99 on the main
    // processor is the gain of channel 1's EQ band 6 (82 + 15 + 2), on the other one it is the
    // phase. A register meant for both processors has no entry, so it gives an empty text.
    const auto found = names.find(Key{where.processor, where.number});
    return found == names.end() ? std::string() : found->second;
}

std::string RegisterPlace(reg::Register where) {
    const char* processor = where.processor == reg::Processor::ChannelFive ? "channel-5"
                            : where.processor == reg::Processor::Both      ? "both processors'"
                                                                           : "main";
    return std::string(processor) + " register " + std::to_string(where.number);
}

}  // namespace orvan
