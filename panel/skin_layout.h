#pragma once

#include <array>
#include <cstdint>

// Where everything sits on the control panel, in client pixels of the fixed 799 x 562
// surface: the eight panel titles, every clickable label, and the edit boxes and sliders
// that the label captions frame. The painter draws at these places and hit testing uses the
// very same numbers, so a label can never be drawn in one place and clicked in another.
// Plain data, no toolkit types.
namespace orvan::skin {

inline constexpr int kWidth = 799;
inline constexpr int kHeight = 562;

// (Left, Top)-(Right, Bottom); the right and bottom edges are outside the rectangle.
struct SkinRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool Contains(int x, int y) const {
        return Left <= x && x < Right && Top <= y && y < Bottom;
    }
    friend constexpr bool operator==(const SkinRect&, const SkinRect&) = default;
};

struct Rgb {
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// The skin's own background and the window's background behind it.
inline constexpr Rgb kSkinBackground{39, 50, 115};
inline constexpr Rgb kWindowBackground{49, 58, 126};

// The label colour code.
inline constexpr Rgb kWhite{255, 255, 255};  // available, unselected; inactive titles
inline constexpr Rgb kGrey{130, 130, 130};   // unavailable
inline constexpr Rgb kYellow{255, 255, 0};   // selected or switched on; the active title
inline constexpr Rgb kOlive{127, 127, 0};    // on but not heard: an active pass while the
                                             // crossover is off, a bypassed EQ value edited
inline constexpr Rgb kBlack{0, 0, 0};        // every other fill; text on yellow or olive
// The keyboard's focus ring: none of the label colours, and bright on the dark skin.
inline constexpr Rgb kFocusRing{0, 255, 255};

// Label fonts: titles are 8 point semi-bold, labels 7 point thin or semi-bold.
inline constexpr int kTitlePoints = 8;
inline constexpr int kLabelPoints = 7;
inline constexpr int kThinWeight = 100;
inline constexpr int kBoldWeight = 600;
// Every edit box: Arial 8 points, weight 700.
inline constexpr int kEditBoxPoints = 8;
inline constexpr int kEditBoxWeight = 700;

enum class PanelId : int {
    AmplifierAddress = 1,
    ChannelSelect = 2,
    GainLevel = 3,
    Crossover = 4,
    TimeDelay = 5,
    Tone = 6,
    EqCh5 = 7,
    EqCh1to4 = 8,
};
inline constexpr int kPanelCount = 8;

struct PanelTitle {
    PanelId Id;
    const char* Text;
    SkinRect Rect;
};

// In PanelId order.
inline constexpr std::array<PanelTitle, kPanelCount> kPanelTitles{{
    {PanelId::AmplifierAddress, "AMPLIFIER ADDRESS", {111, 146, 231, 160}},
    {PanelId::ChannelSelect, "CHANNEL SELECT", {338, 145, 460, 159}},
    {PanelId::GainLevel, "GAIN LEVEL", {598, 88, 677, 100}},
    {PanelId::Crossover, "CROSSOVER", {140, 225, 217, 238}},
    {PanelId::TimeDelay, "TIME DELAY", {406, 225, 480, 238}},
    {PanelId::Tone, "TONE", {653, 225, 700, 238}},
    {PanelId::EqCh5, "EQ - CH5", {172, 392, 248, 402}},
    {PanelId::EqCh1to4, "EQ - CH1,CH2,CH3,CH4", {510, 392, 671, 402}},
}};

constexpr const PanelTitle& TitleOf(PanelId id) {
    return kPanelTitles[static_cast<int>(id) - 1];
}

// AMP1 .. AMP10.
inline constexpr std::array<SkinRect, 10> kAmpButtons{{
    {72, 169, 99, 180},
    {114, 169, 141, 180},
    {157, 169, 183, 180},
    {200, 169, 226, 180},
    {240, 169, 266, 180},
    {72, 198, 99, 209},
    {114, 198, 141, 209},
    {157, 198, 183, 209},
    {200, 198, 226, 209},
    {241, 198, 267, 210},
}};

// CH1 .. CH5 of the channel selection.
inline constexpr std::array<SkinRect, 5> kChannelButtons{{
    {342, 170, 367, 180},
    {384, 170, 409, 181},
    {342, 199, 367, 209},
    {384, 199, 410, 209},
    {427, 182, 453, 193},
}};

// The mute labels under the channel gain sliders, CH1 .. CH5.
inline constexpr std::array<SkinRect, 5> kMuteLabels{{
    {557, 181, 579, 190},
    {600, 181, 622, 190},
    {642, 181, 664, 190},
    {686, 181, 708, 190},
    {728, 181, 750, 190},
}};

// The crossover panel's buttons.
inline constexpr SkinRect kSubsonic{49, 248, 121, 260};
inline constexpr SkinRect kEqFlat{49, 268, 121, 280};
inline constexpr SkinRect kEqBypass{49, 288, 121, 300};
inline constexpr SkinRect kButterworth{49, 327, 122, 340};
inline constexpr SkinRect kLinkwitzRiley{49, 343, 122, 353};
inline constexpr SkinRect kBessel{49, 356, 122, 368};
inline constexpr SkinRect kOnOff{135, 249, 161, 261};
inline constexpr SkinRect kHp{135, 269, 161, 281};
inline constexpr SkinRect kBp{135, 289, 161, 302};
inline constexpr SkinRect kLp{135, 309, 161, 321};
// 6, 12, 18 and 24 dB per octave.
inline constexpr std::array<SkinRect, 4> kSlopeLabels{{
    {261, 249, 286, 260},
    {261, 268, 286, 280},
    {261, 289, 286, 301},
    {261, 309, 286, 321},
}};
inline constexpr std::array<const char*, 4> kSlopeTexts{"6", "12", "18", "24"};

// The channel-name boxes under the four tone sliders (shown, never clicked).
inline constexpr std::array<SkinRect, 4> kToneLabels{{
    {598, 332, 620, 341},
    {642, 332, 663, 341},
    {683, 332, 706, 341},
    {725, 332, 748, 341},
}};

// An edit box or slider: its control id and where it sits.
struct ControlSlot {
    int Id = 0;
    SkinRect Rect;
};

// GAIN LEVEL: the all-amplifier column first, then CH1 .. CH5.
inline constexpr std::array<ControlSlot, 6> kGainEdits{{
    {1002, {510, 107, 537, 121}},
    {1051, {554, 108, 581, 121}},
    {1052, {596, 108, 623, 121}},
    {1053, {639, 108, 666, 121}},
    {1054, {683, 108, 710, 121}},
    {1055, {725, 108, 752, 121}},
}};
inline constexpr std::array<ControlSlot, 6> kGainSliders{{
    {1115, {512, 122, 536, 181}},
    {1116, {556, 122, 580, 181}},
    {1117, {599, 122, 623, 181}},
    {1118, {641, 122, 665, 181}},
    {1119, {685, 122, 709, 181}},
    {1120, {727, 122, 751, 181}},
}};

// CROSSOVER: high-pass and low-pass frequency of the edited channel.
inline constexpr ControlSlot kHighPassEdit{1056, {173, 248, 205, 262}};
inline constexpr ControlSlot kHighPassSlider{1121, {177, 263, 203, 333}};
inline constexpr ControlSlot kLowPassEdit{1057, {216, 248, 248, 262}};
inline constexpr ControlSlot kLowPassSlider{1122, {220, 263, 245, 333}};

// TIME DELAY: CH1 .. CH4 delay, then the CH5 phase.
inline constexpr std::array<ControlSlot, 5> kDelayEdits{{
    {1058, {343, 248, 372, 263}},
    {1059, {386, 248, 414, 263}},
    {1060, {428, 248, 456, 263}},
    {1061, {469, 248, 498, 263}},
    {1062, {512, 248, 540, 263}},
}};
inline constexpr std::array<ControlSlot, 5> kDelaySliders{{
    {1123, {346, 265, 372, 333}},
    {1124, {388, 265, 415, 333}},
    {1125, {430, 265, 457, 333}},
    {1126, {472, 265, 498, 333}},
    {1127, {514, 265, 540, 333}},
}};

// TONE: bass frequency, bass level, treble frequency, treble level.
inline constexpr std::array<ControlSlot, 4> kToneEdits{{
    {1063, {595, 248, 626, 263}},
    {1064, {638, 248, 668, 263}},
    {1065, {680, 248, 711, 263}},
    {1066, {723, 248, 753, 263}},
}};
inline constexpr std::array<ControlSlot, 4> kToneSliders{{
    {1128, {599, 265, 623, 333}},
    {1129, {641, 265, 665, 333}},
    {1130, {684, 265, 708, 333}},
    {1131, {726, 265, 750, 333}},
}};

// One equaliser band column: gain edit, slider, frequency edit, Q edit, band switch.
struct EqColumn {
    ControlSlot GainEdit;
    ControlSlot Slider;
    ControlSlot FreqEdit;
    ControlSlot QEdit;
    SkinRect BandLabel;
};

inline constexpr std::array<EqColumn, 8> kEqCh5Columns{{
    {{1067, {49, 419, 79, 431}},
     {1132, {52, 433, 78, 479}},
     {1075, {49, 479, 79, 490}},
     {1083, {49, 501, 79, 512}},
     {54, 524, 75, 533}},
    {{1068, {92, 419, 122, 430}},
     {1133, {95, 433, 121, 479}},
     {1076, {92, 479, 122, 491}},
     {1084, {92, 501, 122, 512}},
     {97, 524, 118, 533}},
    {{1069, {134, 419, 164, 430}},
     {1134, {137, 433, 165, 479}},
     {1077, {134, 479, 164, 491}},
     {1085, {134, 501, 164, 512}},
     {140, 524, 161, 533}},
    {{1070, {177, 419, 206, 430}},
     {1135, {179, 433, 206, 479}},
     {1078, {177, 479, 206, 491}},
     {1086, {177, 501, 206, 512}},
     {182, 524, 203, 533}},
    {{1071, {219, 419, 249, 430}},
     {1136, {222, 433, 249, 479}},
     {1079, {219, 479, 249, 491}},
     {1087, {219, 501, 249, 512}},
     {224, 524, 245, 533}},
    {{1072, {261, 419, 291, 430}},
     {1137, {264, 433, 290, 479}},
     {1080, {261, 479, 291, 491}},
     {1088, {261, 501, 291, 512}},
     {267, 524, 287, 533}},
    {{1073, {304, 419, 334, 430}},
     {1138, {307, 433, 335, 479}},
     {1081, {304, 479, 334, 491}},
     {1089, {304, 501, 334, 512}},
     {309, 524, 330, 533}},
    {{1074, {347, 419, 377, 430}},
     {1139, {349, 433, 376, 479}},
     {1082, {347, 479, 376, 491}},
     {1090, {347, 501, 376, 512}},
     {352, 524, 372, 533}},
}};

inline constexpr std::array<EqColumn, 8> kEqCh1to4Columns{{
    {{1099, {426, 419, 457, 430}},
     {1140, {429, 433, 457, 479}},
     {1091, {426, 479, 457, 491}},
     {1107, {426, 501, 457, 512}},
     {432, 524, 451, 533}},
    {{1100, {468, 419, 499, 430}},
     {1141, {472, 433, 500, 479}},
     {1092, {468, 479, 499, 491}},
     {1108, {468, 501, 499, 512}},
     {474, 524, 494, 533}},
    {{1101, {511, 419, 542, 430}},
     {1142, {514, 433, 542, 479}},
     {1093, {511, 479, 542, 491}},
     {1109, {511, 501, 542, 512}},
     {517, 524, 536, 533}},
    {{1102, {553, 419, 584, 430}},
     {1143, {556, 433, 584, 479}},
     {1094, {553, 479, 584, 491}},
     {1110, {553, 501, 584, 512}},
     {559, 524, 579, 533}},
    {{1103, {596, 419, 627, 430}},
     {1144, {599, 433, 628, 479}},
     {1095, {596, 479, 627, 491}},
     {1111, {596, 501, 627, 512}},
     {601, 524, 622, 533}},
    {{1104, {638, 419, 669, 430}},
     {1145, {641, 433, 669, 479}},
     {1096, {638, 479, 669, 491}},
     {1112, {638, 501, 669, 512}},
     {644, 524, 664, 533}},
    {{1105, {680, 419, 711, 430}},
     {1146, {684, 433, 713, 479}},
     {1097, {680, 479, 711, 491}},
     {1113, {680, 501, 711, 512}},
     {686, 524, 706, 533}},
    {{1106, {723, 419, 754, 430}},
     {1147, {726, 433, 755, 479}},
     {1098, {723, 479, 754, 491}},
     {1114, {723, 501, 754, 512}},
     {728, 524, 749, 533}},
}};

}  // namespace orvan::skin
