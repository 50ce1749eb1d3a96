#include "model/response.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/code_ranges.h"
#include "model/crossover_mode.h"
#include "model/device_words.h"
#include "model/scales.h"

namespace orvan {

namespace {

constexpr double kUnity = 8388608.0;  // 2^23: 1.0 in the processors' 1.23 fixed point
constexpr double kFrequencyWordPerHz = 262144.0 / 1000.0;  // 2^18 per kHz
constexpr std::uint32_t kWordMask = 0xFFFFFF;
// Type-word bits that make a stage pass the signal unchanged: the off flag, and the
// pass-through marker that pass-through words carry along with it.
constexpr std::uint32_t kStageBypassBits = 0xC00000;
constexpr std::uint32_t kStageKindBits = 0x000003;
constexpr int kLevelTop = kLevelCodes.Max;  // 0 dB

double Signed24(std::uint32_t word) {
    const auto value = static_cast<std::int32_t>(word & kWordMask);
    return (value & 0x800000) != 0 ? value - 0x1000000 : value;
}

// The equaliser gain word is 2^23·(G − 1).
double EqGainFactor(int code) {
    return 1.0 + Signed24(EqGainWord(code)) / kUnity;
}

// The tone gain word is 2^23·(G − 1)/4. Reading the gain back from the word rather than
// from the code matters at the ends of the table: code 0 carries the −15 dB word of
// code 1, and codes from 31 on carry the flat word.
double ToneGainFactor(int code) {
    return 1.0 + 4.0 * Signed24(ToneGainWord(code)) / kUnity;
}

double LevelFactor(int code) {
    const int clamped = std::clamp(code, 0, kLevelTop);
    return std::pow(10.0, (clamped - kLevelTop) / 20.0);
}

}  // namespace

std::complex<double> FilterResponse(const AnalogFilter& filter, double hz) {
    if (!(filter.Hz > 0.0)) {
        return 1.0;
    }
    const std::complex<double> s(0.0, hz / filter.Hz);
    const std::complex<double> s2 = s * s;
    switch (filter.Kind) {
        case FilterKind::LowPass1:
            return 1.0 / (s + 1.0);
        case FilterKind::HighPass1:
            return s / (s + 1.0);
        case FilterKind::LowPass2:
            return 1.0 / (s2 + s / filter.Q + 1.0);
        case FilterKind::HighPass2:
            return s2 / (s2 + s / filter.Q + 1.0);
        case FilterKind::Peaking: {
            // Symmetric form: the gain is split between zeros and poles, so a cut mirrors
            // the boost of the same size and the half-gain points lie exactly one
            // bandwidth apart, with 1/Q = 2·sinh(ln 2 / 2 · bandwidth).
            const double a = std::sqrt(filter.Gain);
            return (s2 + s * (a / filter.Q) + 1.0) / (s2 + s / (a * filter.Q) + 1.0);
        }
        case FilterKind::LowShelf: {
            const double r = std::sqrt(filter.Gain);
            return (s + r) / (s + 1.0 / r);
        }
        case FilterKind::HighShelf: {
            const double r = std::sqrt(filter.Gain);
            return (r * s + 1.0) / (s / r + 1.0);
        }
    }
    return 1.0;
}

double MagnitudeDb(std::complex<double> h) {
    const double magnitude = std::abs(h);
    if (std::isnan(magnitude)) {
        return magnitude;
    }
    if (magnitude <= 0.0) {
        return kResponseFloorDb;
    }
    return std::max(20.0 * std::log10(magnitude), kResponseFloorDb);
}

double SentFrequencyHz(std::uint32_t hz) {
    return FrequencyWord(hz) / kFrequencyWordPerHz;
}

double ToneShelfHz(std::uint32_t hz) {
    return FreqFromIndex(IndexFromFreq(hz, false));
}

std::optional<AnalogFilter> StageFilter(std::uint32_t typeWord, std::uint32_t dampingWord,
                                        double sectionHz) {
    if ((typeWord & kStageBypassBits) != 0) {
        return std::nullopt;
    }
    // A damping word of 0 would be an undamped stage with an infinite peak; the smallest
    // damping a word can carry keeps the curve finite.
    const std::uint32_t damping = std::max<std::uint32_t>(dampingWord & kWordMask, 1);
    AnalogFilter stage;
    stage.Hz = sectionHz;
    stage.Q = kUnity / (2.0 * damping);
    switch (typeWord & kStageKindBits) {
        case kTypeLowPass2:
            stage.Kind = FilterKind::LowPass2;
            break;
        case kTypeLowPass1:
            stage.Kind = FilterKind::LowPass1;
            break;
        case kTypeHighPass2:
            stage.Kind = FilterKind::HighPass2;
            break;
        default:
            stage.Kind = FilterKind::HighPass1;
            break;
    }
    return stage;
}

std::complex<double> SectionResponse(const CrossoverSectionWords& words, double sectionHz,
                                     double hz) {
    std::complex<double> h = 1.0;
    for (const auto& stage : {StageFilter(words.Stage1Type, words.Stage1Damping, sectionHz),
                              StageFilter(words.Stage2Type, words.Stage2Damping, sectionHz)}) {
        if (stage) {
            h *= FilterResponse(*stage, hz);
        }
    }
    return h;
}

std::optional<AnalogFilter> EqBandFilter(const EqBand& band) {
    const double gain = EqGainFactor(band.EQ_Gain);
    if (gain == 1.0) {
        return std::nullopt;
    }
    // The bandwidth word is 2^23·sinh(ln 2 / 2 · octaves), which is 1/(2Q). Code 0 is
    // sent as the narrowest band the table holds (0.01 octave), not as a flat band.
    AnalogFilter filter;
    filter.Kind = FilterKind::Peaking;
    filter.Hz = SentFrequencyHz(band.EQ_Freq);
    filter.Q = kUnity / (2.0 * EqQWord(band.EQ_Q));
    filter.Gain = gain;
    return filter;
}

ChannelFilters::ChannelFilters(const ChannelSettings& settings, int channel, bool eqBypassed,
                               bool muted, ResponseParts parts) {
    if (parts.Crossover) {
        AddCrossover(settings, channel);
    }
    if (parts.Eq && !eqBypassed) {
        AddEq(settings);
    }
    if (parts.Tone) {
        AddTone(settings.Tone);
    }
    if (parts.Level) {
        level_ = muted ? 0.0 : LevelFactor(settings.Gain);
    }
}

void ChannelFilters::AddCrossover(const ChannelSettings& settings, int channel) {
    struct Section {
        std::uint8_t Mode;
        std::uint16_t Hz;
        bool HighPass;
    };
    // Each section is sent the words of its own side; the stage modes of the second
    // stages (B2, B4) and their frequencies are never sent separately.
    const Section sections[] = {{settings.LP_Mode_B1, settings.LP_Freq_B1, false},
                                {settings.HP_Mode_B3, settings.HP_Freq_B3, true}};
    for (const Section& section : sections) {
        const CrossoverSectionWords words =
            SectionWords(ModeFamily(section.Mode), ModeSlope(section.Mode), section.HighPass,
                         channel, ModeIsOff(section.Mode));
        const double hz = SentFrequencyHz(section.Hz);
        for (const auto& stage : {StageFilter(words.Stage1Type, words.Stage1Damping, hz),
                                  StageFilter(words.Stage2Type, words.Stage2Damping, hz)}) {
            if (stage) {
                filters_.push_back(*stage);
            }
        }
    }
}

void ChannelFilters::AddEq(const ChannelSettings& settings) {
    for (int band = 1; band <= kEqBandCount; ++band) {
        // A band switched off is sent 0 dB.
        if (!IsEqBandOn(settings.EQ_Status, band)) {
            continue;
        }
        if (const auto filter = EqBandFilter(settings.Band(band))) {
            filters_.push_back(*filter);
        }
    }
}

void ChannelFilters::AddTone(const ToneSettings& tone) {
    const struct {
        FilterKind Kind;
        std::uint16_t Hz;
        std::uint8_t Gain;
    } shelves[] = {{FilterKind::LowShelf, tone.Bass_Freq, tone.Bass_Gain},
                   {FilterKind::HighShelf, tone.Treble_Freq, tone.Treble_Gain}};
    for (const auto& shelf : shelves) {
        const double gain = ToneGainFactor(shelf.Gain);
        if (gain != 1.0) {
            filters_.push_back({shelf.Kind, ToneShelfHz(shelf.Hz), 0.5, gain});
        }
    }
}

std::complex<double> ChannelFilters::Response(double hz) const {
    std::complex<double> h = level_;
    for (const AnalogFilter& filter : filters_) {
        h *= FilterResponse(filter, hz);
    }
    return h;
}

double ChannelFilters::MagnitudeDb(double hz) const {
    return orvan::MagnitudeDb(Response(hz));
}

std::vector<double> ChannelFilters::MagnitudesDb(std::span<const double> frequencies) const {
    std::vector<double> result;
    result.reserve(frequencies.size());
    for (const double hz : frequencies) {
        result.push_back(MagnitudeDb(hz));
    }
    return result;
}

std::complex<double> ChannelResponse(const ChannelSettings& settings, int channel, bool eqBypassed,
                                     bool muted, double hz, ResponseParts parts) {
    return ChannelFilters(settings, channel, eqBypassed, muted, parts).Response(hz);
}

double ChannelMagnitudeDb(const ChannelSettings& settings, int channel, bool eqBypassed, bool muted,
                          double hz, ResponseParts parts) {
    return MagnitudeDb(ChannelResponse(settings, channel, eqBypassed, muted, hz, parts));
}

std::optional<ChannelFilters> WorkingChannelFilters(const WorkingSettings& working, int channel,
                                                    ResponseParts parts) {
    if (channel < 1 || channel > kChannelCount) {
        return std::nullopt;
    }
    return ChannelFilters(working.Channel(channel), channel, working.EqBypass[channel - 1],
                          working.Muted[channel - 1], parts);
}

std::optional<ChannelFilters> RecordChannelFilters(const AmpRecord& record, int channel,
                                                   ResponseParts parts) {
    if (channel < 1 || channel > kChannelCount) {
        return std::nullopt;
    }
    const ChannelSettings& settings = record.Channel(channel);
    return ChannelFilters(settings, channel, settings.EqBypass, false, parts);
}

std::vector<double> LogFrequencies(double lowHz, double highHz, int points) {
    if (points <= 0 || !(lowHz > 0.0) || !(highHz >= lowHz) || !std::isfinite(highHz)) {
        return {};
    }
    std::vector<double> result(static_cast<std::size_t>(points));
    result[0] = lowHz;
    if (points == 1) {
        return result;
    }
    const double logStep = std::log(highHz / lowHz) / (points - 1);
    for (int i = 1; i < points - 1; ++i) {
        result[static_cast<std::size_t>(i)] = lowHz * std::exp(logStep * i);
    }
    result.back() = highHz;
    return result;
}

std::complex<double> DelayResponse(double cm, double hz) {
    return std::polar(1.0, -2.0 * std::numbers::pi * hz * cm / kSoundCentimetresPerSecond);
}

std::complex<double> PhaseControlResponse(double degrees, double referenceHz, double hz) {
    if (degrees <= 0.0) {
        return 1.0;
    }
    if (degrees >= 180.0) {
        return -1.0;
    }
    // (1 - s/wc) / (1 + s/wc) lags 2·atan(f/fc): `degrees` at the reference.
    const double cornerHz = referenceHz / std::tan(degrees * std::numbers::pi / 360.0);
    const std::complex<double> s(0.0, hz / cornerHz);
    return (1.0 - s) / (1.0 + s);
}

}  // namespace orvan
