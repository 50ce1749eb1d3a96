#pragma once

// What the EQ fit's tests share: a channel to fit, rooms made of bands, and the fitted bands
// and curves read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_fit.h"

namespace orvan {

inline constexpr double kLevelDb = 80.0;
inline constexpr ResponseParts kEqOnly{false, true, false, false};

// Every band enabled and flat; crossover, tone and level set to values the fit must leave.
inline ChannelSettings FlatChannel() {
    ChannelSettings settings;
    settings.LP_Mode_B1 = settings.LP_Mode_B2 = 0x81;
    settings.HP_Mode_B3 = settings.HP_Mode_B4 = 0x85;
    settings.LP_Freq_B1 = settings.LP_Freq_B2 = 20000;
    settings.HP_Freq_B3 = settings.HP_Freq_B4 = 20;
    settings.Tone = {120, 18, 8000, 14};
    settings.Gain = 27;
    settings.Delay_Time = 40;
    for (int band = 1; band <= kEqBandCount; ++band) {
        settings.Band(band) = {static_cast<std::uint16_t>(100 * band), 100, kFlatEqGainCode};
    }
    settings.EQ_Status = 0xFF;
    return settings;
}

inline double SumDb(const std::vector<EqBand>& bands, double hz) {
    double db = 0.0;
    for (const EqBand& band : bands) {
        if (const auto filter = EqBandFilter(band)) {
            db += MagnitudeDb(FilterResponse(*filter, hz));
        }
    }
    return db;
}

// What a channel measures when `room` colours it, sampled like a measurement export.
inline Measurement Measured(const std::function<double(double)>& room) {
    Measurement m;
    for (double hz = 10.0; hz <= 24000.0; hz *= std::exp2(1.0 / 96.0)) {
        m.Hz.push_back(hz);
        m.Db.push_back(kLevelDb + room(hz));
    }
    return m;
}

// A room that exactly the bands `answer` make flat.
inline Measurement UndoneBy(const std::vector<EqBand>& answer) {
    return Measured([&](double hz) { return -SumDb(answer, hz); });
}

inline FitRequest RequestFor(Measurement measured, int channel = 1, double lowHz = 20.0,
                             double highHz = 20000.0) {
    FitRequest request;
    request.Measured = std::move(measured);
    request.Current = FlatChannel();
    request.Channel = channel;
    request.LowHz = lowHz;
    request.HighHz = highHz;
    return request;
}

inline FitResult FitOrFail(const FitRequest& request) {
    FitOutcome outcome = FitEq(request);
    EXPECT_TRUE(outcome.Result) << outcome.Error;
    return outcome.Result ? *outcome.Result : FitResult{};
}

inline std::vector<EqBand> FittedBands(const FitResult& result) {
    std::vector<EqBand> bands;
    for (int band = 1; band <= kEqBandCount; ++band) {
        if (result.Fitted[band - 1]) {
            bands.push_back(result.Settings.Band(band));
        }
    }
    return bands;
}

inline std::string Text(const std::vector<EqBand>& bands) {
    std::string text;
    for (const EqBand& b : bands) {
        text += std::to_string(b.EQ_Freq) + " Hz " + std::to_string(b.EQ_Gain - kFlatEqGainCode) +
                " dB " + FormatHundredths(b.EQ_Q) + " oct; ";
    }
    return text;
}

// The new EQ curve from the model relative to its mean over the fit's frequencies, at 768
// points per octave of 20 Hz..20 kHz: what the limits hold for.
inline std::pair<double, double> EqExtremes(const ChannelSettings& settings, int channel) {
    const ChannelFilters eq(settings, channel, false, false, kEqOnly);
    double mean = 0.0;
    for (const double hz : LogFrequencies(20.0, 20000.0, 481)) {
        mean += eq.MagnitudeDb(hz) / 481.0;
    }
    double lowest = std::numeric_limits<double>::max();
    double highest = std::numeric_limits<double>::lowest();
    for (const double hz : LogFrequencies(20.0, 20000.0, 7654)) {
        lowest = std::min(lowest, eq.MagnitudeDb(hz) - mean);
        highest = std::max(highest, eq.MagnitudeDb(hz) - mean);
    }
    return {lowest, highest};
}

// The new EQ curve keeps within the limits relative to its mean (with 0.1 dB to spare).
inline void ExpectWithinLimits(const FitResult& result, double maxBoost, double maxCut) {
    const auto [lowest, highest] = EqExtremes(result.Settings, 1);
    EXPECT_GE(lowest, -maxCut - 0.1);
    EXPECT_LE(highest, maxBoost + 0.1);
}

}  // namespace orvan
