#pragma once

#include <cstdint>

#include "model/amp_model.h"
#include "model/crossover_mode.h"
#include "model/crossover_state.h"

namespace orvan {

// Each crossover section (low-pass, high-pass) of a channel is two cascaded filter
// stages inside the amplifier. Per stage the amplifier takes a type word (order and
// pass type, or pass-through, plus an off flag) and a damping word, 1/(2Q) as a 24-bit
// fraction. This file turns the crossover page state into those words, decodes words
// into CrossoverMode bytes, and turns stored modes back into page state.

// Type words.
constexpr std::uint32_t kTypeLowPass2 = 0x000000;   // second-order low-pass
constexpr std::uint32_t kTypeLowPass1 = 0x000001;   // first-order low-pass
constexpr std::uint32_t kTypeHighPass2 = 0x000002;  // second-order high-pass
constexpr std::uint32_t kTypeHighPass1 = 0x000003;  // first-order high-pass
constexpr std::uint32_t kTypePassThrough = 0xC00000;
constexpr std::uint32_t kTypeOffBit = 0x800000;  // both type words of a switched-off section

// The four words of one section, in register order apart from the frequencies.
struct CrossoverSectionWords {
    std::uint32_t Stage1Type = 0;
    std::uint32_t Stage1Damping = 0;
    std::uint32_t Stage2Type = 0;
    std::uint32_t Stage2Damping = 0;
    friend bool operator==(const CrossoverSectionWords&, const CrossoverSectionWords&) = default;
};

// The words of a section for a family and slope. Channel 5's high-pass section (the
// subsonic filter) has its own 6 and 12 dB words; `channel` matters only there.
// Linkwitz-Riley has no 6 or 18 dB filter: those ask for its 12 dB words, as the page
// itself falls back to 12 dB. `off` adds the off bit to both type words.
CrossoverSectionWords SectionWords(CrossoverFamily family, CrossoverSlope slope, bool highPass,
                                   int channel, bool off);
// The words of a section for a stored CrossoverMode byte (family, slope, side, off bit).
CrossoverSectionWords SectionWordsForMode(std::uint8_t mode, int channel);

// Which of the eight words of a channel Coefficient gives.
enum class CoefficientSelector {
    LpStage1Type,
    LpStage1Damping,
    LpStage2Type,
    LpStage2Damping,
    HpStage1Type,
    HpStage1Damping,
    HpStage2Type,
    HpStage2Damping,
};

// One word of channel `channel` (1..5) from the crossover page state: high-pass words
// from the first flag copy, low-pass words from the second. A copy without a family is
// given Butterworth 12 dB, one without a slope 12 dB, and Linkwitz-Riley 6 or 18 dB is
// given 12 dB; these choices are written back into the copy. Type words carry the off bit
// unless the crossover and that section are on (channel 5's high-pass section follows
// SubsonicOn).
std::uint32_t Coefficient(CrossoverPanelState& state, int channel, CoefficientSelector selector);
std::uint32_t Coefficient(AmpModel& model, int channel, CoefficientSelector selector);

// The CrossoverMode byte the four words of a section stand for, whether just sent or
// read back (failed reads, all bits set, decode as a low-pass section off at 12 dB).
// Channel 5's high-pass Bessel 6 dB words equal its Butterworth 6 dB words and decode as
// Butterworth.
std::uint8_t DecodeMode(std::uint32_t type1, std::uint32_t type2, std::uint32_t damping1,
                        std::uint32_t damping2, int channel);
std::uint8_t DecodeMode(const CrossoverSectionWords& words, int channel);

// CrossoverPanelWord bits.
constexpr std::uint32_t kPanelButterworth = 0x09;
constexpr std::uint32_t kPanelLinkwitzRiley = 0x12;
constexpr std::uint32_t kPanelBessel = 0x24;
constexpr std::uint32_t kPanelSubsonicOn = 0x40;
constexpr std::uint32_t kPanelCrossoverOn = 0x100;
constexpr std::uint32_t kPanelHighPassOn = 0x0C00;  // bits 10, 11
constexpr std::uint32_t kPanelLowPassOn = 0x3000;   // bits 12, 13
constexpr std::uint32_t kPanelBandPassOn = 0x8000;
constexpr std::uint32_t kPanelFourChannelBits = 0x4200;  // bits 9 and 14
constexpr std::uint32_t kPanelSlope6 = 0x110000;
constexpr std::uint32_t kPanelSlope12 = 0x220000;
constexpr std::uint32_t kPanelSlope18 = 0x440000;
constexpr std::uint32_t kPanelSlope24 = 0x880000;

// The crossover page word for a channel's low-pass (B1) and high-pass (B3) modes. Family
// and slope come from the high-pass mode; the low-pass mode adds only whether it is on.
// A Linkwitz-Riley mode with a 6 or 18 dB slope is shown as 12 or 24 dB.
std::uint32_t PanelWordFromModes(std::uint8_t lpMode, std::uint8_t hpMode, int channel);
// The same from the record of an address (channel 1..5). With `store`, the word and the
// family's slope options are kept in the record's block of that channel. Returns 0 for
// an address or channel out of range.
std::uint32_t PanelWordFromModes(AmpModel& model, int address, int channel, bool store);
// The same from a record of its own (one read back for a check, say).
std::uint32_t PanelWordFromModes(AmpRecord& record, int channel, bool store);

// Crossover page state for a channel's stored low-pass (B1) and high-pass (B3) modes.
// The slopes offered follow the restored family, as they do when the family is chosen on
// the page, so a restored slope is always one the family offers; BesselSelected is set
// exactly when Bessel is restored.
void RestorePanelState(CrossoverPanelState& state, std::uint8_t lpMode, std::uint8_t hpMode,
                       int channel);
// The same into the working settings, from the record of an address; does nothing for an
// address or channel out of range.
void RestorePanelState(AmpModel& model, int address, int channel);

}  // namespace orvan
