#pragma once

#include <cstdint>

namespace orvan {

// The filter families a crossover section offers.
enum class CrossoverFamily { LinkwitzRiley, Butterworth, Bessel };

// Slopes in dB per octave. The enumerator values are the slope bits of a CrossoverMode.
enum class CrossoverSlope : std::uint8_t { Db6 = 0, Db12 = 1, Db18 = 2, Db24 = 3 };

// A `CrossoverMode` byte describes one stage of a crossover section:
//   bit 7     stage off
//   bits 4-5  family (0x00 Linkwitz-Riley, 0x10 Butterworth, 0x20 Bessel)
//   bit 2     high-pass stage
//   bits 0-1  slope (0 = 6, 1 = 12, 2 = 18, 3 = 24 dB per octave)
constexpr std::uint8_t kModeOff = 0x80;
constexpr std::uint8_t kModeFamilyBits = 0x30;
constexpr std::uint8_t kModeLinkwitzRiley = 0x00;
constexpr std::uint8_t kModeButterworth = 0x10;
constexpr std::uint8_t kModeBessel = 0x20;
constexpr std::uint8_t kModeHighPass = 0x04;
constexpr std::uint8_t kModeSlopeBits = 0x03;

constexpr std::uint8_t FamilyModeBits(CrossoverFamily family) {
    switch (family) {
        case CrossoverFamily::Butterworth:
            return kModeButterworth;
        case CrossoverFamily::Bessel:
            return kModeBessel;
        default:
            return kModeLinkwitzRiley;
    }
}

// Family of a mode byte; the unused family value 0x30 counts as Linkwitz-Riley, as it
// does everywhere a stored mode is read.
constexpr CrossoverFamily ModeFamily(std::uint8_t mode) {
    switch (mode & kModeFamilyBits) {
        case kModeButterworth:
            return CrossoverFamily::Butterworth;
        case kModeBessel:
            return CrossoverFamily::Bessel;
        default:
            return CrossoverFamily::LinkwitzRiley;
    }
}

constexpr CrossoverSlope ModeSlope(std::uint8_t mode) {
    return static_cast<CrossoverSlope>(mode & kModeSlopeBits);
}
constexpr bool ModeIsOff(std::uint8_t mode) {
    return (mode & kModeOff) != 0;
}
constexpr bool ModeIsHighPass(std::uint8_t mode) {
    return (mode & kModeHighPass) != 0;
}

constexpr std::uint8_t MakeMode(CrossoverFamily family, CrossoverSlope slope, bool highPass,
                                bool off) {
    return static_cast<std::uint8_t>((off ? kModeOff : 0) | FamilyModeBits(family) |
                                     (highPass ? kModeHighPass : 0) |
                                     static_cast<std::uint8_t>(slope));
}

// Slope-option masks: bit 0 = 6 dB, bit 1 = 12, bit 2 = 18, bit 3 = 24 dB per octave.
constexpr std::uint16_t kAllSlopes = 0x0F;            // Butterworth and Bessel
constexpr std::uint16_t kLinkwitzRileySlopes = 0x0A;  // 12 and 24 only

constexpr std::uint16_t AllowedSlopesFor(CrossoverFamily family) {
    return family == CrossoverFamily::LinkwitzRiley ? kLinkwitzRileySlopes : kAllSlopes;
}

}  // namespace orvan
