#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/register_map.h"
#include "model/amp_kind.h"
#include "model/crossover.h"
#include "model/device_words.h"
#include "sim/car_file.h"
#include "sim/simulated_bus.h"

// Setting up the simulated amplifiers and car for the measurement tests: registers put
// straight into the amplifiers (as if the program had sent them), and small cars as JSON.
namespace orvan::testing {

inline void PutRegister(SimulatedBus& bus, int address, reg::Register where, std::uint32_t word) {
    const SimProcessor processor = where.processor == reg::Processor::ChannelFive
                                       ? SimProcessor::Channel5
                                       : SimProcessor::Main;
    ASSERT_TRUE(bus.SetRegister(address, processor, where.number, word));
}

inline std::uint32_t RegisterOf(const SimulatedBus& bus, int address, reg::Register where) {
    const SimProcessor processor = where.processor == reg::Processor::ChannelFive
                                       ? SimProcessor::Channel5
                                       : SimProcessor::Main;
    return bus.Register(address, processor, where.number).value_or(0xFFFFFFFFu);
}

// Every channel of every amplifier at level 0, the word the window's mute sends, but one.
inline void MuteAllBut(SimulatedBus& bus, int address, int channel) {
    for (int a : bus.AmplifierAddresses()) {
        for (int c : ChannelsOf(bus.AmplifierAt(a)->Kind())) {
            if (a != address || c != channel) {
                PutRegister(bus, a, reg::Level(c), LevelWord(0));
            }
        }
    }
}

// One crossover section switched to `mode` at `hz`, as the program sends it.
inline void PutSection(SimulatedBus& bus, int address, int channel, reg::Pass pass,
                       std::uint8_t mode, std::uint32_t hz) {
    using Item = reg::SectionItem;
    const CrossoverSectionWords words = SectionWordsForMode(mode, channel);
    const auto at = [channel, pass](Item item) { return reg::Section(channel, pass, item); };
    PutRegister(bus, address, at(Item::Stage1Type), words.Stage1Type);
    PutRegister(bus, address, at(Item::Stage1Damping), words.Stage1Damping);
    PutRegister(bus, address, at(Item::Stage2Type), words.Stage2Type);
    PutRegister(bus, address, at(Item::Stage2Damping), words.Stage2Damping);
    PutRegister(bus, address, at(Item::Stage1Frequency), FrequencyWord(hz));
    PutRegister(bus, address, at(Item::Stage2Frequency), FrequencyWord(hz));
}

inline void PutEqBand(SimulatedBus& bus, int address, int channel, int band, std::uint32_t hz,
                      int qCode, int gainCode) {
    using Item = reg::EqItem;
    PutRegister(bus, address, reg::EqBand(channel, band, Item::Frequency), FrequencyWord(hz));
    PutRegister(bus, address, reg::EqBand(channel, band, Item::Q), EqQWord(qCode));
    PutRegister(bus, address, reg::EqBand(channel, band, Item::Gain), EqGainWord(gainCode));
}

// A car of full-range speakers on the channels given (a gentle high-pass at 80 Hz, and a
// critically damped roll-off at 10 kHz: the direct sound rises smoothly from the moment it
// arrives, so that its onset is well defined to a fraction of a sample), at the distances given
// (one list per speaker, one distance per position), with a quiet microphone and no cabin: the
// arrival of each is its distance.
struct PlainSpeaker {
    int Address;
    int Channel;
    std::vector<double> DistancesCm;
    bool Inverted = false;
};

inline std::string PlainCarJson(const std::vector<PlainSpeaker>& speakers,
                                const std::string& interface = "") {
    std::string positions;
    for (std::size_t i = 0; i < speakers.front().DistancesCm.size(); ++i) {
        positions += (i == 0 ? "\"p" : ", \"p") + std::to_string(i + 1) + "\"";
    }
    std::string list;
    for (const PlainSpeaker& s : speakers) {
        std::string distances;
        for (double d : s.DistancesCm) {
            distances += (distances.empty() ? "" : ", ") + std::to_string(d);
        }
        list += std::string(list.empty() ? "" : ",\n") +
                "{\"address\": " + std::to_string(s.Address) +
                ", \"channel\": " + std::to_string(s.Channel) +
                ", \"kind\": \"fullrange\", \"sections\": [{\"type\": \"highpass2\", \"hz\": 80, "
                "\"q\": 0.7}, {\"type\": \"lowpass2\", \"hz\": 10000, \"q\": 0.5}], "
                "\"sensitivity_db\": -3, \"polarity\": \"" +
                (s.Inverted ? "inverted" : "normal") + "\", \"distances_cm\": [" + distances + "]}";
    }
    return "{\"format\": \"orvan-sim-car\", \"version\": 1, \"positions\": [" + positions +
           "], \"speakers\": [" + list + "], \"microphone\": {\"noise_dbfs\": -110, \"seed\": 3}" +
           (interface.empty() ? std::string() : ", \"interface\": " + interface) + "}";
}

inline CarModel PlainCar(const std::vector<PlainSpeaker>& speakers,
                         const std::string& interface = "") {
    ParsedCarModel parsed = ParseCarModel(PlainCarJson(speakers, interface));
    EXPECT_TRUE(parsed.car.has_value()) << parsed.error;
    return parsed.car.value_or(CarModel{});
}

}  // namespace orvan::testing
