#pragma once

// The frequency response of a channel, worked out from the very values the amplifier is
// sent: the crossover type and damping words, the frequency words, the equaliser and
// tone words and the level. Every filter is evaluated as its analog prototype at
// s = j·2πf, because the amplifiers' sample rate is not known to the program; well below
// half the sample rate a processor's filter follows its prototype closely.

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/amp_record.h"
#include "model/crossover.h"
#include "model/working_settings.h"

namespace orvan {

// Drawing floor: a muted channel and the deep stop band of a crossover show as this.
inline constexpr double kResponseFloorDb = -120.0;

// Which blocks of a channel a response takes in; the others count as flat. `Level` covers
// the mute as well.
struct ResponseParts {
    bool Crossover = true;
    bool Eq = true;
    bool Tone = true;
    bool Level = true;
};

enum class FilterKind {
    LowPass1,
    HighPass1,
    LowPass2,
    HighPass2,
    Peaking,    // boost or cut around Hz; Q sets the bandwidth between half-gain points
    LowShelf,   // first order; Gain below Hz, half of it (in dB) at Hz
    HighShelf,  // first order; Gain above Hz, half of it (in dB) at Hz
};

// One analog filter. Q is used by the second-order and peaking kinds, Gain (linear) by
// the peaking and shelving kinds.
struct AnalogFilter {
    FilterKind Kind = FilterKind::LowPass1;
    double Hz = 1000.0;
    double Q = 0.5;
    double Gain = 1.0;
};

std::complex<double> FilterResponse(const AnalogFilter& filter, double hz);

// 20·log10|h|, never below kResponseFloorDb (NaN stays NaN).
double MagnitudeDb(std::complex<double> h);

// The frequency the amplifier runs for a crossover or equaliser frequency: the value the
// frequency word stands for (2^18 per kHz on the 1/10/100 Hz grid, 20..20000 Hz).
double SentFrequencyHz(std::uint32_t hz);
// The frequency a bass or treble shelf runs at: the frequency-scale point its word is
// taken from.
double ToneShelfHz(std::uint32_t hz);

// One crossover stage from its type and damping word, at the section frequency. A type
// word with the off or pass-through bits passes the signal unchanged.
std::optional<AnalogFilter> StageFilter(std::uint32_t typeWord, std::uint32_t dampingWord,
                                        double sectionHz);
// Both stages of a section; they share the section frequency.
std::complex<double> SectionResponse(const CrossoverSectionWords& words, double sectionHz,
                                     double hz);

// The peaking filter of an equaliser band (gain, bandwidth and frequency words), or none
// when the band is flat.
std::optional<AnalogFilter> EqBandFilter(const EqBand& band);

// The filters one channel runs, worked out once and evaluated at any frequency.
class ChannelFilters {
  public:
    ChannelFilters() = default;  // flat
    // `channel` 1..5 (it picks channel 5's own subsonic words); `eqBypassed` and a band's
    // clear EQ_Status bit make the equaliser flat, as the amplifier is then sent 0 dB;
    // `muted` silences the channel.
    ChannelFilters(const ChannelSettings& settings, int channel, bool eqBypassed, bool muted,
                   ResponseParts parts = {});

    std::complex<double> Response(double hz) const;
    double MagnitudeDb(double hz) const;
    std::vector<double> MagnitudesDb(std::span<const double> frequencies) const;

    // The filters in signal order: crossover stages, equaliser bands, bass, treble.
    const std::vector<AnalogFilter>& Filters() const { return filters_; }
    // Linear level factor; 0 while muted.
    double Level() const { return level_; }

  private:
    void AddCrossover(const ChannelSettings& settings, int channel);
    void AddEq(const ChannelSettings& settings);
    void AddTone(const ToneSettings& tone);

    std::vector<AnalogFilter> filters_;
    double level_ = 1.0;
};

std::complex<double> ChannelResponse(const ChannelSettings& settings, int channel, bool eqBypassed,
                                     bool muted, double hz, ResponseParts parts = {});
double ChannelMagnitudeDb(const ChannelSettings& settings, int channel, bool eqBypassed, bool muted,
                          double hz, ResponseParts parts = {});

// A channel (1..5) of the working set, with its live EQ bypass and mute flags; nothing for
// a channel out of range.
std::optional<ChannelFilters> WorkingChannelFilters(const WorkingSettings& working, int channel,
                                                    ResponseParts parts = {});
// A channel of a stored record, with the record's EQ bypass copy. A record holds a muted
// channel's level as 0, so it needs no mute flag.
std::optional<ChannelFilters> RecordChannelFilters(const AmpRecord& record, int channel,
                                                   ResponseParts parts = {});

// Sound covers this in air at about 20 °C; the amplifiers' delay is set in centimetres of it.
inline constexpr double kSoundCentimetresPerSecond = 34300.0;

// A channel's delay (CH1..CH4): `cm` centimetres of sound path, as a pure time shift.
std::complex<double> DelayResponse(double cm, double hz);

// Channel 5's phase control: a first-order all-pass that lags `degrees` (0..180) at
// `referenceHz`, the channel's low-pass frequency, where a subwoofer meets the rest. 0 leaves
// the signal alone, 180 turns it over at every frequency.
std::complex<double> PhaseControlResponse(double degrees, double referenceHz, double hz);

// `points` frequencies from `lowHz` to `highHz`, equally spaced on a log axis, both ends
// included. One point gives lowHz; no points, or ends that are not 0 < low <= high, give
// nothing.
std::vector<double> LogFrequencies(double lowHz, double highHz, int points);

}  // namespace orvan
