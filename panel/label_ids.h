#pragma once

#include <optional>

#include "panel/skin_layout.h"

namespace orvan {

// The drawn labels of the panel, by group; Index counts from 1 within a group
// (amplifier address, channel, band, slope 1..4 = 6/12/18/24 dB, family 1..3 =
// Butterworth, Linkwitz-Riley, Bessel). Single labels have index 1.
enum class LabelGroup {
    Amplifier,
    Channel,
    Mute,
    Subsonic,
    EqFlat,
    EqBypass,
    Family,
    Slope,
    OnOff,
    HighPass,
    LowPass,
    BandPass,
    BandCh5,
    BandCh1to4,
    Tone,  // drawn, never clicked
};

struct LabelId {
    LabelGroup Group = LabelGroup::Amplifier;
    int Index = 1;
    friend bool operator==(const LabelId&, const LabelId&) = default;
};

inline constexpr int kFamilyButterworth = 1;
inline constexpr int kFamilyLinkwitzRiley = 2;
inline constexpr int kFamilyBessel = 3;

// The rectangle a label is drawn in and clicked at; nothing for an index out of range.
std::optional<skin::SkinRect> LabelRect(LabelId label);

}  // namespace orvan
