#pragma once

// What the EQ fit's tests share: a channel to fit, rooms made of filters, and the fitted bands
// as text.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_fit.h"

namespace orvan::fittest {

constexpr double kLevelDb = 80.0;
constexpr ResponseParts kEqOnly{false, true, false, false};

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

// The lowest and highest point of the new EQ curve from the model against its mean level,
// on a grid dense enough (768 per octave) that no band's peak falls between two points.
inline std::pair<double, double> EqExtremes(const ChannelSettings& settings, int channel,
                                            double lowHz = 20.0, double highHz = 20000.0,
                                            ResponseParts parts = kEqOnly) {
    const ChannelFilters eq(settings, channel, false, false, parts);
    const double span = std::log2(highHz / lowHz);
    const std::vector<double> db =
        eq.MagnitudesDb(LogFrequencies(lowHz, highHz, static_cast<int>(span * 768.0) + 1));
    double mean = 0.0;
    for (const double v : db) {
        mean += v / static_cast<double>(db.size());
    }
    const auto [lowest, highest] = std::ranges::minmax(db);
    return {lowest - mean, highest - mean};
}

}  // namespace orvan::fittest
