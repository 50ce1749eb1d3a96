/*
 * Translates settings into lists of register writes: the device's nibble, the register and the
 * word to put there. Small builders handle one setting of one channel and return an empty list for
 * a channel or band out of range. GroupWrites stands on top of them and picks the builder for the
 * control that changed, aimed either at the selected channels or at one named channel. The
 * functions return their lists without sending them, and the order within a list matters, since
 * ModesOfCrossoverWrites finds its words by position.
 */
#include "link/register_writes.h"

#include <algorithm>
#include <bit>

#include "model/amp_record.h"
#include "model/crossover.h"
#include "model/device_words.h"
#include "model/scales.h"

namespace orvan {
namespace {

bool Selected(std::uint8_t selection, int channel) {
    return (selection & ChannelBit(channel)) != 0;
}

// The lowest channel set in a mask (bit 0 = CH1), 0 for an empty mask.
int LowestOf(std::uint8_t mask) {
    // A mask of 0x06 (CH2 and CH3) has one trailing zero bit, which gives channel 2. An empty mask
    // needs its own case, because counting the zeros of a 32-bit 0 would give channel 33.
    return mask == 0 ? 0 : std::countr_zero(static_cast<unsigned>(mask)) + 1;
}

void Append(RegisterWrites& to, const RegisterWrites& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Gives the four words that shape one section, without its frequencies. The same page object goes
// into each Coefficient call, so whatever one call leaves in it is there for the next; keep the
// calls in this order.
RegisterWrites SectionTypeWrites(AmpTarget target, int channel, reg::Pass pass,
                                 CrossoverPanelState& page) {
    const bool highPass = pass == reg::Pass::HighPass;
    using S = CoefficientSelector;
    using Item = reg::SectionItem;
    const S selectors[4] = {highPass ? S::HpStage1Type : S::LpStage1Type,
                            highPass ? S::HpStage1Damping : S::LpStage1Damping,
                            highPass ? S::HpStage2Type : S::LpStage2Type,
                            highPass ? S::HpStage2Damping : S::LpStage2Damping};
    const Item items[4] = {Item::Stage1Type, Item::Stage1Damping, Item::Stage2Type,
                           Item::Stage2Damping};
    RegisterWrites writes;
    for (int i = 0; i < 4; ++i) {
        writes.push_back({target.Nibble, reg::Section(channel, pass, items[i]),
                          Coefficient(page, channel, selectors[i])});
    }
    return writes;
}

// The value of band `band` the panel shows for `channel`.
int ShownBandValue(const WorkingSettings& settings, std::uint8_t selection, int channel, int band,
                   EqBandValue which) {
    // CH1..CH4 share one EQ page, which shows the lowest selected channel among them. With CH2 and
    // CH3 selected, the value sent to CH3 is therefore CH2's. A channel falls back on its own band
    // when none of the four is selected, and channel 5 uses its own regardless.
    int source = channel;
    if (!IsSubChannel(channel)) {
        const int lowest = LowestOf(selection & kChannelsOneToFour);
        source = lowest != 0 ? lowest : channel;
    }
    const EqBand& values = settings.Channel(source).Band(band);
    switch (which) {
        case EqBandValue::Gain:
            return values.EQ_Gain;
        case EqBandValue::Frequency:
            return values.EQ_Freq;
        // Q leaves the switch and is returned below, so the function also has a result for a value
        // outside the enumeration.
        case EqBandValue::Q:
            break;
    }
    return values.EQ_Q;
}

// The channels a group for the selection is sent to: the selected ones, or the named one.
template <typename Build>
RegisterWrites EachTargeted(const GroupTarget& to, std::uint8_t selection, Build build) {
    // Channels are visited upwards, so the writes come out in channel order whatever the scope. A
    // named channel outside 1..5 matches no pass of the loop and yields an empty list, which
    // spares the builders' callers a range check before they read that channel's settings.
    RegisterWrites writes;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const bool targeted = to.Scope == GroupScope::SelectedChannels
                                  ? Selected(selection, channel)
                                  : to.Channel == channel;
        if (targeted) {
            Append(writes, build(channel));
        }
    }
    return writes;
}

// The selected channels get the words of the crossover page, one after the other from the
// same page; a channel named on its own gets the words of its own modes.
RegisterWrites CrossoverGroupWrites(const GroupTarget& to, const WorkingSettings& settings,
                                    std::uint8_t selection, AmpTarget target) {
    if (to.Scope == GroupScope::SelectedChannels) {
        // The builder needs a page it may change, while the settings are const, so it works on a
        // copy. One copy serves the whole loop: a fresh one per channel would drop whatever the
        // previous channel left in it.
        CrossoverPanelState page = settings.Crossover;
        return EachTargeted(
            to, selection, [&](int channel) { return CrossoverTypeWrites(target, channel, page); });
    }
    // Has to come before settings.Channel, which would otherwise be asked for a channel that does
    // not exist.
    if (!IsChannel(to.Channel)) {
        return {};
    }
    return OwnCrossoverTypeWrites(target, to.Channel, settings.Channel(to.Channel));
}

// Goes to channel 5 without looking at the selection. The result is that channel's full set of
// eight words, low-pass section included, not just the four of the subsonic filter.
RegisterWrites SubsonicWrites(const GroupTarget& to, const WorkingSettings& settings,
                              AmpTarget target) {
    if (to.Scope == GroupScope::SelectedChannels) {
        CrossoverPanelState page = settings.Crossover;
        return CrossoverTypeWrites(target, 5, page);
    }
    return OwnCrossoverTypeWrites(target, kSubChannel, settings.Channel(kSubChannel));
}

// Everything that is not gain or frequency comes out as Q, so this may be called only for the
// three EQ groups, as GroupWrites does.
EqBandValue BandValueOf(Group group) {
    return group == Group::EqGain        ? EqBandValue::Gain
           : group == Group::EqFrequency ? EqBandValue::Frequency
                                         : EqBandValue::Q;
}

// The selection's band as the panel shows it (channel 5's page: channel 5 whatever is
// selected), or the named channel's band as that amplifier is to hold it: a band switched
// off or bypassed flat.
RegisterWrites EqGroupWrites(Group group, const GroupTarget& to, const WorkingSettings& settings,
                             std::uint8_t selection, AmpTarget target) {
    const EqBandValue which = BandValueOf(group);
    if (to.Scope == GroupScope::SelectedChannels) {
        if (to.Page == EqPage::ChannelFive) {
            return ShownEqBandWrites(target, settings, selection, 5, to.Band, which);
        }
        RegisterWrites writes;
        for (int channel = 1; channel <= kFourChannelCount; ++channel) {
            if (Selected(selection, channel)) {
                Append(writes,
                       ShownEqBandWrites(target, settings, selection, channel, to.Band, which));
            }
        }
        return writes;
    }
    if (!IsChannel(to.Channel) || !IsEqBand(to.Band)) {
        return {};
    }
    const ChannelSettings& channel = settings.Channel(to.Channel);
    const EqBand& band = channel.Band(to.Band);
    // A named channel gets its write even when it is bypassed or the band is off, where the
    // selection's path above would send nothing. HeldEqGain turns those two switches into the gain
    // to send; frequency and Q go out as stored. The bypass flags count from 0, hence channel - 1.
    const int value = which == EqBandValue::Gain
                          ? HeldEqGain(channel, to.Band, settings.EqBypass[to.Channel - 1])
                      : which == EqBandValue::Frequency ? band.EQ_Freq
                                                        : band.EQ_Q;
    return EqBandWrites(target, to.Channel, to.Band, which, value);
}

// The groups of one setting per channel, each from the channel's own working values.
RegisterWrites ChannelValueWrites(const GroupChange& change, const WorkingSettings& settings,
                                  std::uint8_t selection, AmpTarget target) {
    const auto each = [&](auto build) { return EachTargeted(change.Target, selection, build); };
    const auto tone = [&](int channel) -> const ToneSettings& {
        return settings.Channel(channel).Tone;
    };
    switch (change.Group) {
        // The stage 1 frequency stands for the whole section here and in the low-pass case:
        // CrossoverFrequencyWrites puts it into both stages, and the stage 2 field is not
        // consulted.
        case Group::HighPassFrequency:
            return each([&](int c) {
                return CrossoverFrequencyWrites(target, c, reg::Pass::HighPass,
                                                settings.Channel(c).HP_Freq_B3);
            });
        case Group::LowPassFrequency:
            return each([&](int c) {
                return CrossoverFrequencyWrites(target, c, reg::Pass::LowPass,
                                                settings.Channel(c).LP_Freq_B1);
            });
        case Group::BassFrequency:
            return each([&](int c) {
                return ToneFrequencyWrites(target, c, Shelf::Bass, tone(c).Bass_Freq);
            });
        case Group::BassGain:
            return each(
                [&](int c) { return ToneGainWrites(target, c, Shelf::Bass, tone(c).Bass_Gain); });
        case Group::TrebleFrequency:
            return each([&](int c) {
                return ToneFrequencyWrites(target, c, Shelf::Treble, tone(c).Treble_Freq);
            });
        case Group::TrebleGain:
            return each([&](int c) {
                return ToneGainWrites(target, c, Shelf::Treble, tone(c).Treble_Gain);
            });
        // A group that no case handles results in no writes rather than an error, so a newly added
        // group stays silent until it gets a case here or in GroupWrites.
        default:
            return {};
    }
}

// These controls all act on the same type and damping words. Whichever of them changes, both
// sections are written again as a whole, so the amplifier is not left with words from two
// different settings of the page.
bool IsCrossoverGroup(Group group) {
    switch (group) {
        case Group::CrossoverOnOff:
        case Group::HighPassButton:
        case Group::BandPassButton:
        case Group::LowPassButton:
        case Group::Butterworth:
        case Group::LinkwitzRiley:
        case Group::Bessel:
        case Group::Slope6:
        case Group::Slope12:
        case Group::Slope18:
        case Group::Slope24:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The nibble to send to is taken from the table entry, not from the address, and the two need not
// be equal. An address that IsAddress rejects takes its nibble from entry 0 and has no kind, so
// the result can be used without an index outside the table.
AmpTarget TargetAt(const AmpModel& model, int address) {
    if (!AmpModel::IsAddress(address)) {
        return {static_cast<std::uint8_t>(model.AmpTable[0] & kIdentityAddressNibble),
                AmpKind::None};
    }
    const std::uint16_t identity = model.AmpTable[static_cast<std::size_t>(address)];
    return {static_cast<std::uint8_t>(identity & kIdentityAddressNibble),
            KindFromIdentity(identity)};
}

// Channel 5 takes three writes, registers 123, 124 and 125, because its two companions go out with
// each change of level. The other channels take one.
RegisterWrites LevelWrites(AmpTarget target, int channel, std::uint8_t levelCode) {
    if (!IsChannel(channel)) {
        return {};
    }
    RegisterWrites writes = {{target.Nibble, reg::Level(channel), LevelWord(levelCode)}};
    if (IsSubChannel(channel)) {
        writes.push_back({target.Nibble, reg::kLevelCompanionA, kChannel5LevelCompanion});
        writes.push_back({target.Nibble, reg::kLevelCompanionB, kChannel5LevelCompanion});
    }
    return writes;
}

// Uses the levels stored in each amplifier's own record, not the ones being edited. Table entries
// of 0 are skipped, and MasterLevelChannels decides which channels of the rest are reached.
// Channel 5 goes first: an amplifier reached on all five channels gets its three writes and then
// one for each of CH1..CH4, seven in all.
RegisterWrites EveryAmplifierLevelWrites(const AmpModel& model) {
    RegisterWrites writes;
    for (int address = 1; address <= kAddressCount; ++address) {
        const std::uint16_t identity = model.AmpTable[static_cast<std::size_t>(address)];
        if (identity == 0) {
            continue;
        }
        const AmpTarget target = TargetAt(model, address);
        const AmpRecord& record = model.Record(address);
        const std::uint8_t reached = MasterLevelChannels(identity);
        if (Selected(reached, 5)) {
            Append(writes, LevelWrites(target, kSubChannel, record.Channel(kSubChannel).Gain));
        }
        // A five-channel amplifier is sent the levels of CH1..CH4 for both processors.
        const bool both = HasChannelFive(target.Kind);
        for (int channel = 1; channel <= kFourChannelCount; ++channel) {
            if (Selected(reached, channel)) {
                const reg::Register level = reg::Level(channel);
                writes.push_back({target.Nibble, both ? reg::OnBothProcessors(level) : level,
                                  LevelWord(record.Channel(channel).Gain)});
            }
        }
    }
    return writes;
}

// Returns eight writes, the low-pass section's four and then the high-pass section's four.
// ModesOfCrossoverWrites depends on this layout, so a change to the order or the number has to be
// made in both.
RegisterWrites CrossoverTypeWrites(AmpTarget target, int channel, CrossoverPanelState& page) {
    if (!IsChannel(channel)) {
        return {};
    }
    RegisterWrites writes = SectionTypeWrites(target, channel, reg::Pass::LowPass, page);
    Append(writes, SectionTypeWrites(target, channel, reg::Pass::HighPass, page));
    return writes;
}

// Recovers the modes from the words about to be sent, using the same decoding as for words read
// back. Only the number of writes and the channel are checked, not which registers are named, so
// the list has to come from CrossoverTypeWrites for the same channel.
std::optional<SentModes> ModesOfCrossoverWrites(const RegisterWrites& writes, int channel) {
    if (writes.size() != 8 || !IsChannel(channel)) {
        return std::nullopt;
    }
    // Per section: stage 1 type, stage 1 damping, stage 2 type, stage 2 damping.
    const auto mode = [&writes, channel](std::size_t first) {
        // DecodeMode takes both types before both dampings, whereas the list alternates them. The
        // indices are therefore 0, 2, 1, 3 for the low-pass section and 4, 6, 5, 7 for the
        // high-pass one.
        return DecodeMode(writes[first].Value, writes[first + 2].Value, writes[first + 1].Value,
                          writes[first + 3].Value, channel);
    };
    return SentModes{mode(0), mode(4)};
}

RegisterWrites OwnCrossoverTypeWrites(AmpTarget target, int channel,
                                      const ChannelSettings& settings) {
    if (!IsChannel(channel)) {
        return {};
    }
    // A page of its own is set up from the channel's stored modes, so the page the user is editing
    // neither affects the words nor is changed by them. One mode per side is enough, since both
    // stages carry the same one.
    CrossoverPanelState page;
    RestorePanelState(page, settings.LP_Mode_B1, settings.HP_Mode_B3, channel);
    return CrossoverTypeWrites(target, channel, page);
}

RegisterWrites CrossoverFrequencyWrites(AmpTarget target, int channel, reg::Pass pass,
                                        std::uint32_t hz) {
    if (!IsChannel(channel)) {
        return {};
    }
    // Both stages must sit at the same frequency, so one word is worked out and written twice. For
    // the low-pass section of CH2, which starts at 46, it goes to registers 47 and 50.
    const std::uint32_t word = FrequencyWord(hz);
    return {{target.Nibble, reg::Section(channel, pass, reg::SectionItem::Stage1Frequency), word},
            {target.Nibble, reg::Section(channel, pass, reg::SectionItem::Stage2Frequency), word}};
}

RegisterWrites ToneFrequencyWrites(AmpTarget target, int channel, Shelf shelf, std::uint32_t hz) {
    if (!IsChannel(channel)) {
        return {};
    }
    std::uint32_t word = 0;
    if (IsSubChannel(channel)) {
        // Channel 5's tone scale is the top third of the table: 20..500 Hz map to its
        // entries 240..360. Nothing above 500 Hz fits it, so a larger frequency is sent
        // as 500 Hz, the highest the channel can take.
        const int index = 240 + IndexFromFreq(std::min<std::uint32_t>(hz, 500), true);
        // The word is made from the frequency of the table entry, not from hz: 20 Hz is sent as
        // the frequency at entry 240. The limit of 500 applied before the lookup keeps the index
        // from passing 360.
        word = ToneFreqWord(FreqFromIndex(index));
    } else {
        word = ToneFreqWord(hz);
    }
    const reg::ToneItem item =
        shelf == Shelf::Bass ? reg::ToneItem::BassFrequency : reg::ToneItem::TrebleFrequency;
    return {{target.Nibble, reg::Tone(channel, item), word}};
}

RegisterWrites ToneGainWrites(AmpTarget target, int channel, Shelf shelf, std::uint8_t code) {
    if (!IsChannel(channel)) {
        return {};
    }
    const reg::ToneItem item =
        shelf == Shelf::Bass ? reg::ToneItem::BassGain : reg::ToneItem::TrebleGain;
    return {{target.Nibble, reg::Tone(channel, item), ToneGainWord(code)}};
}

RegisterWrites DelayWrites(AmpTarget target, int channel, std::uint16_t code) {
    // IsChannel would not do here, because it lets channel 5 through and that channel has no delay
    // register.
    if (channel < 1 || channel > kFourChannelCount) {
        return {};
    }
    return {{target.Nibble, reg::Delay(channel), DelayByte(code)}};
}

// The companion register follows the phase with its fixed value, so the two belong together and
// should be sent as a pair. The target's kind is not examined; whether it has a channel 5 is for
// the caller to know.
RegisterWrites PhaseWrites(AmpTarget target, std::uint16_t phase) {
    return {{target.Nibble, reg::kPhase, PhaseWord(phase)},
            {target.Nibble, reg::kPhaseCompanion, reg::kPhaseCompanionValue}};
}

// Writes a single value of a band, so a complete band takes three calls. Band 3 of CH2 starts at
// 82 + 24 + 6 = 112: frequency goes to 112, Q to 113 and gain to 114.
RegisterWrites EqBandWrites(AmpTarget target, int channel, int band, EqBandValue which, int value) {
    if (!IsChannel(channel) || !IsEqBand(band)) {
        return {};
    }
    switch (which) {
        case EqBandValue::Gain:
            return {
                {target.Nibble, reg::EqBand(channel, band, reg::EqItem::Gain), EqGainWord(value)}};
        case EqBandValue::Frequency:
            // A negative value is raised to 0 before the cast; -1 would otherwise turn into
            // 4294967295 Hz.
            return {{target.Nibble, reg::EqBand(channel, band, reg::EqItem::Frequency),
                     FrequencyWord(static_cast<std::uint32_t>(std::max(value, 0)))}};
        case EqBandValue::Q:
            break;
    }
    return {{target.Nibble, reg::EqBand(channel, band, reg::EqItem::Q), EqQWord(value)}};
}

RegisterWrites ShownEqBandWrites(AmpTarget target, const WorkingSettings& settings,
                                 std::uint8_t selection, int channel, int band, EqBandValue which) {
    // The range checks must stay in front, as they protect the index into the bypass flags. A
    // bypassed channel is sent none of its band values while it is bypassed.
    if (!IsChannel(channel) || !IsEqBand(band) || settings.EqBypass[channel - 1]) {
        return {};
    }
    // The band switch is read from the channel being written, even if ShownBandValue then takes
    // the number from another one. A band that is off holds back only its gain, so that moving the
    // control does not make it audible; its frequency and Q still go out.
    const bool bandOn = IsEqBandOn(settings.Channel(channel).EQ_Status, band);
    if (which == EqBandValue::Gain && !bandOn) {
        return {};
    }
    return EqBandWrites(target, channel, band, which,
                        ShownBandValue(settings, selection, channel, band, which));
}

RegisterWrites StoreWrites(AmpTarget target) {
    // Each known kind stores the processors it has. A kind the program does not know (a
    // damaged reply, a model it has never seen) is still told to store, as it always
    // was: kinds numbered above the subwoofer's are taken for channel-5-only amplifiers
    // and every other one, "no kind" included, for an amplifier with the main processor
    // only. Storing settings an amplifier may have is harmless; silently not storing them
    // is not.
    bool channelFive = target.Kind > AmpKind::Subwoofer;
    bool main = !channelFive;
    // For a known kind both guesses above are replaced by what the kind really has, and both flags
    // may then be true.
    if (IsAmplifierKind(target.Kind)) {
        channelFive = HasChannelFive(target.Kind);
        main = HasChannelsOneTwo(target.Kind);
    }
    RegisterWrites writes;
    // An amplifier with both processors gets two writes: register 131 on the channel-5 processor,
    // then register 218 addressed to both. With one processor there is just the write for that
    // one.
    if (channelFive) {
        writes.push_back({target.Nibble, reg::Store(reg::Processor::ChannelFive), 0});
    }
    if (main) {
        // The five-channel amplifier is told to store both processors' settings here.
        const reg::Processor processor = channelFive ? reg::Processor::Both : reg::Processor::Main;
        writes.push_back({target.Nibble, reg::Store(processor), 0});
    }
    return writes;
}

// Chooses the builder for the control that changed and returns its writes for one amplifier; an
// empty list means there is nothing to send. Crossover controls are sorted out first because many
// groups share one builder, and groups without a case of their own go on to ChannelValueWrites.
RegisterWrites GroupWrites(const GroupChange& change, const WorkingSettings& settings,
                           std::uint8_t selection, AmpTarget target) {
    const GroupTarget& to = change.Target;
    if (IsCrossoverGroup(change.Group)) {
        return CrossoverGroupWrites(to, settings, selection, target);
    }
    switch (change.Group) {
        case Group::Level:
            // Level and delay go by the named channel and ignore both scope and selection. The
            // range is tested here, although the builders test it too, because the channel's
            // settings are read before the builder is called.
            return IsChannel(to.Channel)
                       ? LevelWrites(target, to.Channel, settings.Channel(to.Channel).Gain)
                       : RegisterWrites{};
        case Group::Subsonic:
            return SubsonicWrites(to, settings, target);
        case Group::Delay:
            return to.Channel >= 1 && to.Channel <= kFourChannelCount
                       ? DelayWrites(target, to.Channel, settings.Channel(to.Channel).Delay_Time)
                       : RegisterWrites{};
        case Group::Phase:
            return PhaseWrites(target, settings.ChannelFive.Phase);
        case Group::EqGain:
        case Group::EqFrequency:
        case Group::EqQ:
            return EqGroupWrites(change.Group, to, settings, selection, target);
        default:
            return ChannelValueWrites(change, settings, selection, target);
    }
}

}  // namespace orvan
