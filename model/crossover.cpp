/*
 * Converts crossover choices between page flags, the amplifier's filter words and stored mode
 * bytes. Page state passes through ResolveFlags and SectionOn to a row of the word tables;
 * DecodeMode goes the other way, matching type bits and damping words against the same constants.
 * Stored modes return to the page through a packed panel word, which RestorePanelState builds and
 * unpacks in one go. Tables and decoder must change together, since a damping pair the decoder
 * does not know comes back as Linkwitz-Riley. Asking for a coefficient can also modify the page
 * state.
 */
#include "model/crossover.h"

#include <array>

namespace orvan {

namespace {

// Damping words, 1/(2Q) of a stage as a fraction of 2^23.
constexpr std::uint32_t kDampingHalfQ = 0x7FFFFF;               // Q 0.5
// The First and Second words belong to the two stages of a 24 dB section. The First words also
// fill the damping slot of most pass-through stages, where they help the decoder tell the families
// apart.
constexpr std::uint32_t kDampingBessel4First = 0x7A9EE8;        // 0.95797
constexpr std::uint32_t kDampingButterworth4First = 0x7641AF;   // 0.92388
constexpr std::uint32_t kDampingBessel2 = 0x6ED9EF;             // 0.86603
constexpr std::uint32_t kDampingBessel3 = 0x5C9CF7;             // 0.72354
constexpr std::uint32_t kDampingButterworth2 = 0x5A827A;        // 0.70711
constexpr std::uint32_t kDampingBessel4Second = 0x4F7332;       // 0.62070
constexpr std::uint32_t kDampingButterworth3 = 0x400000;        // 0.5
constexpr std::uint32_t kDampingButterworth4Second = 0x30FBC5;  // 0.38268

// kTypePassThrough already contains kTypeOffBit (0xC00000 includes 0x800000), so a pass-through
// stage carries the off bit even in a running section. The low bits keep the pass type, so the
// side can still be read from stage 1: kHpThrough2 is 0xC00002, kHpThrough1 is 0xC00003.
constexpr std::uint32_t kLpThrough = kTypePassThrough | kTypeLowPass2;
constexpr std::uint32_t kHpThrough2 = kTypePassThrough | kTypeHighPass2;
constexpr std::uint32_t kHpThrough1 = kTypePassThrough | kTypeHighPass1;

// Rows by slope 6, 12, 18, 24. A 6 dB section is a pass-through stage and a first-order
// stage; 18 dB is first order plus second order. Linkwitz-Riley's 6 and 18 dB entries
// repeat its 12 dB words.
using SlopeRows = std::array<CrossoverSectionWords, 4>;

constexpr SlopeRows kLowPassButterworth = {{
    {kLpThrough, kDampingButterworth4First, kTypeLowPass1, kDampingHalfQ},
    {kLpThrough, kDampingButterworth4First, kTypeLowPass2, kDampingButterworth2},
    {kTypeLowPass1, kDampingHalfQ, kTypeLowPass2, kDampingButterworth3},
    {kTypeLowPass2, kDampingButterworth4First, kTypeLowPass2, kDampingButterworth4Second},
}};
// Two first-order stages in series add up to 12 dB. No pass-through stage is used, so DecodeSlope
// has to recognise this pair as 12 dB separately from the pass-through form.
constexpr CrossoverSectionWords kLowPassLinkwitzRiley12 = {kTypeLowPass1, kDampingHalfQ,
                                                           kTypeLowPass1, kDampingHalfQ};
constexpr SlopeRows kLowPassLinkwitzRiley = {{
    kLowPassLinkwitzRiley12,
    kLowPassLinkwitzRiley12,
    kLowPassLinkwitzRiley12,
    {kTypeLowPass2, kDampingButterworth2, kTypeLowPass2, kDampingButterworth2},
}};
constexpr SlopeRows kLowPassBessel = {{
    {kLpThrough, kDampingBessel4First, kTypeLowPass1, kDampingHalfQ},
    {kLpThrough, kDampingBessel4First, kTypeLowPass2, kDampingBessel2},
    {kTypeLowPass1, kDampingHalfQ, kTypeLowPass2, kDampingBessel3},
    {kTypeLowPass2, kDampingBessel4First, kTypeLowPass2, kDampingBessel4Second},
}};

constexpr SlopeRows kHighPassButterworth = {{
    {kHpThrough2, kDampingButterworth4First, kTypeHighPass1, kDampingHalfQ},
    {kHpThrough2, kDampingButterworth4First, kTypeHighPass2, kDampingButterworth2},
    {kTypeHighPass1, kDampingHalfQ, kTypeHighPass2, kDampingButterworth3},
    {kTypeHighPass2, kDampingButterworth4First, kTypeHighPass2, kDampingButterworth4Second},
}};
constexpr CrossoverSectionWords kHighPassLinkwitzRiley12 = {kTypeHighPass1, kDampingHalfQ,
                                                            kTypeHighPass1, kDampingHalfQ};
constexpr SlopeRows kHighPassLinkwitzRiley = {{
    kHighPassLinkwitzRiley12,
    kHighPassLinkwitzRiley12,
    kHighPassLinkwitzRiley12,
    {kTypeHighPass2, kDampingButterworth2, kTypeHighPass2, kDampingButterworth2},
}};
// The 6 dB row has the same damping pair as Linkwitz-Riley 12 dB, kDampingHalfQ twice. Only the
// pass-through bit in stage 1 separates them: it makes the slope decode as 6 dB, where that pair
// means Bessel.
constexpr SlopeRows kHighPassBessel = {{
    {kHpThrough1, kDampingHalfQ, kTypeHighPass1, kDampingHalfQ},
    {kHpThrough1, kDampingHalfQ, kTypeHighPass2, kDampingButterworth2},
    {kTypeHighPass1, kDampingHalfQ, kTypeHighPass2, kDampingBessel3},
    {kTypeHighPass2, kDampingBessel4First, kTypeHighPass2, kDampingBessel4Second},
}};

// Channel 5's subsonic filter differs from the other high-pass sections at 6 and 12 dB.
constexpr SlopeRows kSubsonicButterworth = {{
    {kHpThrough2, kDampingBessel4First, kTypeHighPass1, kDampingHalfQ},
    {kHpThrough2, kDampingBessel4First, kTypeHighPass2, kDampingButterworth2},
    kHighPassButterworth[2],
    kHighPassButterworth[3],
}};
// The 6 dB row equals that of kSubsonicButterworth word for word; at 12 dB the second-stage
// damping tells the two families apart.
constexpr SlopeRows kSubsonicBessel = {{
    {kHpThrough2, kDampingBessel4First, kTypeHighPass1, kDampingHalfQ},
    {kHpThrough2, kDampingBessel4First, kTypeHighPass2, kDampingBessel2},
    kHighPassBessel[2],
    kHighPassBessel[3],
}};

// Returns a reference to a constant table, so callers copy a row before changing it. The channel
// matters only for a high-pass section, where channel 5 takes the subsonic tables; Linkwitz-Riley
// has no subsonic table and uses the common one.
const SlopeRows& RowsFor(CrossoverFamily family, bool highPass, int channel) {
    const bool subsonic = highPass && IsSubChannel(channel);
    switch (family) {
        case CrossoverFamily::Butterworth:
            return !highPass ? kLowPassButterworth
                             : (subsonic ? kSubsonicButterworth : kHighPassButterworth);
        case CrossoverFamily::Bessel:
            return !highPass ? kLowPassBessel : (subsonic ? kSubsonicBessel : kHighPassBessel);
        case CrossoverFamily::LinkwitzRiley:
            break;
    }
    return highPass ? kHighPassLinkwitzRiley : kLowPassLinkwitzRiley;
}

bool IsHighPass(CoefficientSelector selector) {
    // Relies on the enumerator order: the four low-pass selectors come before HpStage1Type and the
    // four high-pass ones start there.
    return selector >= CoefficientSelector::HpStage1Type;
}

// The family and slope a flag copy asks for, after writing back the defaults for a copy
// that names no family or slope, or a slope its family does not have.
struct FamilyAndSlope {
    CrossoverFamily Family;
    CrossoverSlope Slope;
};

FamilyAndSlope ResolveFlags(CrossoverSideFlags& flags, int channel, CoefficientSelector selector) {
    if (!flags.FamilyBessel && !flags.FamilyLinkwitzRiley && !flags.FamilyButterworth) {
        if (IsSubChannel(channel) && selector == CoefficientSelector::LpStage2Damping) {
            flags.FamilyLinkwitzRiley = true;
        } else {
            flags.FamilyButterworth = true;
        }
        flags.Slope12 = true;
        return {CrossoverFamily::Butterworth, CrossoverSlope::Db12};
    }
    // If several family flags are set, Bessel wins over Linkwitz-Riley, and Linkwitz-Riley over
    // Butterworth.
    const CrossoverFamily family = flags.FamilyBessel          ? CrossoverFamily::Bessel
                                   : flags.FamilyLinkwitzRiley ? CrossoverFamily::LinkwitzRiley
                                                               : CrossoverFamily::Butterworth;
    if (!flags.Slope6 && !flags.Slope12 && !flags.Slope18 && !flags.Slope24) {
        flags.Slope12 = true;
    }
    // The 6 or 18 dB flag is not cleared here, so this test must come before the slope choice
    // below: with Slope6 and Slope12 both set, that choice would pick 6 dB.
    if (family == CrossoverFamily::LinkwitzRiley && (flags.Slope6 || flags.Slope18)) {
        flags.Slope12 = true;
        return {family, CrossoverSlope::Db12};
    }
    // With more than one slope flag set, the lowest slope is taken.
    const CrossoverSlope slope = flags.Slope6    ? CrossoverSlope::Db6
                                 : flags.Slope12 ? CrossoverSlope::Db12
                                 : flags.Slope18 ? CrossoverSlope::Db18
                                                 : CrossoverSlope::Db24;
    return {family, slope};
}

// CrossoverOn gates both sections on every channel, channel 5 included. Its subsonic filter
// therefore needs CrossoverOn as well as SubsonicOn, and HpActive has no effect there.
bool SectionOn(const CrossoverPanelState& state, int channel, bool highPass) {
    if (!state.CrossoverOn) {
        return false;
    }
    if (!highPass) {
        return state.LpActive;
    }
    return IsSubChannel(channel) ? state.SubsonicOn : state.HpActive;
}

// Slope of a section from the first-order and pass-through bits of its two type words.
CrossoverSlope DecodeSlope(std::uint32_t type1, std::uint32_t type2) {
    // Bit 22 marks pass-through and bit 0 a first-order stage. The off bit is left out, so a
    // switched-off section decodes to the same slope as a running one.
    constexpr std::uint32_t kOrderBits = 0x400001;
    const std::uint32_t t1 = type1 & kOrderBits;
    const std::uint32_t t2 = type2 & kOrderBits;
    // Both forms occur: kHpThrough1 has bit 0 set, while kLpThrough and kHpThrough2 do not.
    const bool through1 = t1 == 0x400000 || t1 == 0x400001;
    if (t1 == 0 && t2 == 0) {
        return CrossoverSlope::Db24;
    }
    // One first-order and one second-order stage, in either order, make 6 + 12 = 18 dB.
    if ((t1 == 0 && t2 == 1) || (t1 == 1 && t2 == 0)) {
        return CrossoverSlope::Db18;
    }
    if (through1 && t2 == 1) {
        return CrossoverSlope::Db6;
    }
    // Covers pass-through plus second order, and two first-order stages, as well as combinations
    // that match no table row, such as failed reads.
    return CrossoverSlope::Db12;
}

struct DampingPair {
    std::uint32_t First;
    std::uint32_t Second;
    // The comparison is exact, so a word that differs in a single bit is not recognised.
    bool Matches(std::uint32_t d1, std::uint32_t d2) const { return d1 == First && d2 == Second; }
};

// The family the damping words of a section stand for; anything not recognised is
// Linkwitz-Riley.
std::uint8_t DecodeFamily(CrossoverSlope slope, bool highPass, int channel, std::uint32_t d1,
                          std::uint32_t d2) {
    auto either = [&](DampingPair a, DampingPair b) {
        return a.Matches(d1, d2) || b.Matches(d1, d2);
    };
    // As in RowsFor, the channel counts only on the high-pass side; a channel 5 low-pass section
    // decodes like any other.
    const bool subsonic = highPass && IsSubChannel(channel);
    bool bessel = false;
    bool butterworth = false;
    switch (slope) {
        case CrossoverSlope::Db6:
            if (subsonic) {
                // Bessel stays false here because both subsonic families send the first pair at
                // this slope. The second pair is the one the other channels' Butterworth high-pass
                // uses.
                butterworth = either({kDampingBessel4First, kDampingHalfQ},
                                     {kDampingButterworth4First, kDampingHalfQ});
            } else {
                // The Bessel pass-through stage carries kDampingHalfQ on the high-pass side but
                // kDampingBessel4First on the low-pass side, matching the two tables.
                bessel = DampingPair{highPass ? kDampingHalfQ : kDampingBessel4First, kDampingHalfQ}
                             .Matches(d1, d2);
                butterworth = DampingPair{kDampingButterworth4First, kDampingHalfQ}.Matches(d1, d2);
            }
            break;
        case CrossoverSlope::Db12:
            if (subsonic) {
                bessel = DampingPair{kDampingBessel4First, kDampingBessel2}.Matches(d1, d2);
                butterworth =
                    DampingPair{kDampingBessel4First, kDampingButterworth2}.Matches(d1, d2);
            } else if (highPass) {
                // The first pair is the one kHighPassBessel holds. The second is in none of the
                // tables above but is accepted as Bessel too.
                bessel = either({kDampingHalfQ, kDampingButterworth2},
                                {kDampingButterworth4First, kDampingBessel2});
                butterworth =
                    DampingPair{kDampingButterworth4First, kDampingButterworth2}.Matches(d1, d2);
            } else {
                bessel = DampingPair{kDampingBessel4First, kDampingBessel2}.Matches(d1, d2);
                butterworth =
                    DampingPair{kDampingButterworth4First, kDampingButterworth2}.Matches(d1, d2);
            }
            break;
        case CrossoverSlope::Db18:
            // Stage 1 is first order with kDampingHalfQ in both families, so only the second word
            // decides.
            bessel = DampingPair{kDampingHalfQ, kDampingBessel3}.Matches(d1, d2);
            butterworth = DampingPair{kDampingHalfQ, kDampingButterworth3}.Matches(d1, d2);
            break;
        case CrossoverSlope::Db24:
            bessel = DampingPair{kDampingBessel4First, kDampingBessel4Second}.Matches(d1, d2);
            butterworth =
                DampingPair{kDampingButterworth4First, kDampingButterworth4Second}.Matches(d1, d2);
            break;
    }
    if (bessel) {
        return kModeBessel;
    }
    return butterworth ? kModeButterworth : kModeLinkwitzRiley;
}

CrossoverFamily FamilyFromPanelWord(std::uint32_t word) {
    // Each family constant sets two bits three places apart, for example kPanelButterworth 0x09 is
    // bits 0 and 3. Testing the lower one is enough.
    if ((word & 0x01) != 0) {
        return CrossoverFamily::Butterworth;
    }
    if ((word & 0x02) != 0) {
        return CrossoverFamily::LinkwitzRiley;
    }
    return (word & 0x04) != 0 ? CrossoverFamily::Bessel : CrossoverFamily::LinkwitzRiley;
}

// A 6 or 18 dB slope bit stands for 12 or 24 dB where the family offers only those.
CrossoverSlope SlopeFromPanelWord(std::uint32_t word, std::uint16_t allowed) {
    // Slope constants also set two bits, four places apart: kPanelSlope6 is 0x110000, bits 16 and
    // 20, and the lower bit is tested. Any mask other than kAllSlopes counts as a family with only
    // 12 and 24 dB.
    const bool allSlopes = allowed == kAllSlopes;
    if ((word & 0x010000) != 0) {
        return allSlopes ? CrossoverSlope::Db6 : CrossoverSlope::Db12;
    }
    if ((word & 0x020000) != 0) {
        return CrossoverSlope::Db12;
    }
    if ((word & 0x040000) != 0) {
        return allSlopes ? CrossoverSlope::Db18 : CrossoverSlope::Db24;
    }
    return (word & 0x080000) != 0 ? CrossoverSlope::Db24 : CrossoverSlope::Db12;
}

}  // namespace

CrossoverSectionWords SectionWords(CrossoverFamily family, CrossoverSlope slope, bool highPass,
                                   int channel, bool off) {
    // The slope is used directly as the row index, so its enumerators must run from 0 to 3 in the
    // order 6, 12, 18, 24; the array access is not range checked. The row is copied, which leaves
    // the table unchanged when the off bits are added.
    CrossoverSectionWords words = RowsFor(family, highPass, channel)[static_cast<int>(slope)];
    if (off) {
        // Order bits and damping words stay as they were, so family and slope can still be decoded
        // from a section that is off.
        words.Stage1Type |= kTypeOffBit;
        words.Stage2Type |= kTypeOffBit;
    }
    return words;
}

CrossoverSectionWords SectionWordsForMode(std::uint8_t mode, int channel) {
    return SectionWords(ModeFamily(mode), ModeSlope(mode), ModeIsHighPass(mode), channel,
                        ModeIsOff(mode));
}

// Works out the whole section on each call and returns one word of it. The flags are resolved
// before the on/off test, so a section that is off also gets its missing family or slope filled
// in.
std::uint32_t Coefficient(CrossoverPanelState& state, int channel, CoefficientSelector selector) {
    const bool highPass = IsHighPass(selector);
    CrossoverSideFlags& flags = highPass ? state.First() : state.Second();
    const FamilyAndSlope choice = ResolveFlags(flags, channel, selector);
    const bool off = !SectionOn(state, channel, highPass);
    const CrossoverSectionWords words =
        SectionWords(choice.Family, choice.Slope, highPass, channel, off);
    switch (selector) {
        case CoefficientSelector::LpStage1Type:
        case CoefficientSelector::HpStage1Type:
            return words.Stage1Type;
        case CoefficientSelector::LpStage1Damping:
        case CoefficientSelector::HpStage1Damping:
            return words.Stage1Damping;
        case CoefficientSelector::LpStage2Type:
        case CoefficientSelector::HpStage2Type:
            return words.Stage2Type;
        case CoefficientSelector::LpStage2Damping:
        case CoefficientSelector::HpStage2Damping:
            break;
    }
    return words.Stage2Damping;
}

std::uint32_t Coefficient(AmpModel& model, int channel, CoefficientSelector selector) {
    return Coefficient(model.Working.Crossover, channel, selector);
}

std::uint8_t DecodeMode(std::uint32_t type1, std::uint32_t type2, std::uint32_t damping1,
                        std::uint32_t damping2, int channel) {
    // Both words are needed. A running Butterworth 6 dB low-pass has types 0xC00000 and 0x000001:
    // the first has the off bit, the second does not, so the section is on. Switched off, the
    // second becomes 0x800001.
    const bool off = (type1 & kTypeOffBit) != 0 && (type2 & kTypeOffBit) != 0;
    const std::uint32_t kind1 = type1 & 0x0F;
    // Stage 1 alone decides the side, which works for pass-through stages because they keep the
    // low type bits.
    const bool highPass = kind1 == kTypeHighPass2 || kind1 == kTypeHighPass1;
    const CrossoverSlope slope = DecodeSlope(type1, type2);
    const std::uint8_t family = DecodeFamily(slope, highPass, channel, damping1, damping2);
    // The slope's numeric value forms part of the byte, so the enumerator values matter here as
    // well as in the word tables.
    return static_cast<std::uint8_t>((off ? kModeOff : 0) | (highPass ? kModeHighPass : 0) |
                                     family | static_cast<std::uint8_t>(slope));
}

std::uint8_t DecodeMode(const CrossoverSectionWords& words, int channel) {
    // The struct alternates type and damping, while the other overload takes both types first and
    // then both dampings. All are the same integer type, so the compiler would not notice a
    // swapped argument.
    return DecodeMode(words.Stage1Type, words.Stage2Type, words.Stage1Damping, words.Stage2Damping,
                      channel);
}

std::uint32_t PanelWordFromModes(std::uint8_t lpMode, std::uint8_t hpMode, int channel) {
    const CrossoverFamily family = ModeFamily(hpMode);
    // Linkwitz-Riley has no 6 or 18 dB bits to show, so the switch below moves those slopes up one
    // step.
    const bool twoSlopes = AllowedSlopesFor(family) == kLinkwitzRileySlopes;
    std::uint32_t word = family == CrossoverFamily::Bessel        ? kPanelBessel
                         : family == CrossoverFamily::Butterworth ? kPanelButterworth
                                                                  : kPanelLinkwitzRiley;
    switch (ModeSlope(hpMode)) {
        case CrossoverSlope::Db6:
            word |= twoSlopes ? kPanelSlope12 : kPanelSlope6;
            break;
        case CrossoverSlope::Db12:
            word |= kPanelSlope12;
            break;
        case CrossoverSlope::Db18:
            word |= twoSlopes ? kPanelSlope24 : kPanelSlope18;
            break;
        case CrossoverSlope::Db24:
            word |= kPanelSlope24;
            break;
    }
    const bool lpOn = !ModeIsOff(lpMode);
    const bool hpOn = !ModeIsOff(hpMode);
    if (lpOn) {
        word |= kPanelLowPassOn;
    }
    if (hpOn) {
        // The crossover counts as on when either section is on, and the band-pass bit needs both.
        word |= kPanelHighPassOn | kPanelCrossoverOn | (lpOn ? kPanelBandPassOn : 0);
    } else if (lpOn) {
        word |= kPanelCrossoverOn;
    }
    if (IsSubChannel(channel)) {
        // Channel 5's low-pass is always in use; its high-pass is the subsonic filter.
        word |= (hpOn ? kPanelHighPassOn | kPanelSubsonicOn : 0) | kPanelLowPassOn;
    } else {
        word |= kPanelFourChannelBits;
    }
    // Example for channel 1 with both sections on and a Butterworth 24 dB high-pass: 0x09 for the
    // family, 0x880000 for the slope and 0xFF00 for the on bits and fixed bits give 0x88FF09.
    return word;
}

std::uint32_t PanelWordFromModes(AmpModel& model, int address, int channel, bool store) {
    if (!AmpModel::IsAddress(address)) {
        return 0;
    }
    return PanelWordFromModes(model.Record(address), channel, store);
}

std::uint32_t PanelWordFromModes(AmpRecord& record, int channel, bool store) {
    // Checked before Channel(), which asserts the range. A valid word has family bits set, so 0
    // cannot be mistaken for a real result.
    if (!IsChannel(channel)) {
        return 0;
    }
    const ChannelSettings& settings = record.Channel(channel);
    const std::uint32_t word =
        PanelWordFromModes(settings.LP_Mode_B1, settings.HP_Mode_B3, channel);
    if (store) {
        const std::uint16_t mask = AllowedSlopesFor(ModeFamily(settings.HP_Mode_B3));
        // Channels 1 to 4 share one block, so storing for channel 3 replaces the masks and word
        // stored earlier for channel 1.
        record.SlopeOptions(channel) = {mask, mask};
        record.CrossoverPanelWord(channel) = word;
    }
    return word;
}

void RestorePanelState(CrossoverPanelState& state, std::uint8_t lpMode, std::uint8_t hpMode,
                       int channel) {
    // Going through the panel word applies its slope rules here too: a stored Linkwitz-Riley 18 dB
    // mode is restored as 24 dB.
    const std::uint32_t word = PanelWordFromModes(lpMode, hpMode, channel);
    state.SubsonicOn = IsSubChannel(channel) && (word & kPanelSubsonicOn) != 0;

    const CrossoverFamily family = FamilyFromPanelWord(word);
    // The slopes offered are those of the family restored, whatever slope options the
    // record holds: options left over from another family would turn a restored 6 dB
    // slope into 12 dB and 18 dB into 24 dB, or offer Linkwitz-Riley slopes it lacks.
    const std::uint16_t allowed = AllowedSlopesFor(family);
    const CrossoverSlope slope = SlopeFromPanelWord(word, allowed);
    state.SetFamilyAndSlope(family, slope);
    // Without this a later transmission would decode channel 5's Bessel 6 dB subsonic
    // words as Butterworth and overwrite the restored modes.
    state.BesselSelected = family == CrossoverFamily::Bessel;

    // Everything is cleared first because the state may still describe another channel; the
    // branches below set only what applies to this one.
    state.HpAvailable = state.HpActive = state.HpRemembered = false;
    state.LpActive = state.LpRemembered = false;
    state.BpAvailable = state.BpActive = state.CrossoverOn = false;
    if (IsSubChannel(channel)) {
        // Set whatever the stored low-pass mode says. CrossoverOn must be true here, or SectionOn
        // would report the subsonic filter off even with SubsonicOn set.
        state.LpActive = state.LpRemembered = state.CrossoverOn = true;
    } else {
        state.HpAvailable = state.BpAvailable = true;
        // Tests the lower bit of kPanelHighPassOn (0x0C00); the next line does the same for
        // kPanelLowPassOn (0x3000).
        state.HpActive = (word & 0x0400) != 0;
        state.LpActive = (word & 0x1000) != 0;
        state.BpActive = state.HpActive && state.LpActive;
        state.CrossoverOn = state.HpActive || state.LpActive;
    }
}

void RestorePanelState(AmpModel& model, int address, int channel) {
    // Both checks come before the record is looked up, so bad arguments leave the working state
    // untouched.
    if (!AmpModel::IsAddress(address) || !IsChannel(channel)) {
        return;
    }
    const ChannelSettings& settings = model.Record(address).Channel(channel);
    // The working settings hold one crossover state, so restoring a channel replaces whatever was
    // restored for the previous one.
    RestorePanelState(model.Working.Crossover, settings.LP_Mode_B1, settings.HP_Mode_B3, channel);
}

}  // namespace orvan
