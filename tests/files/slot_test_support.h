#pragma once

// What the slot tests share: a fixture with amplifiers and a remote controller on the
// simulated bus behind a fault injector and the wire trace, on virtual time, and sample
// settings that fill every value a slot holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <sstream>
#include <utility>
#include <vector>

#include "link/device_link.h"
#include "link/tracing_transport.h"
#include "link/transport.h"
#include "link/virtual_clock.h"
#include "model/amp_model.h"
#include "model/crossover.h"
#include "model/crossover_mode.h"
#include "sim/simulated_bus.h"
#include "tests/support/fault_wires.h"
#include "tests/support/recording_ui.h"

namespace orvan::testing {

using Bytes = std::vector<std::uint8_t>;

// One controller memory write as the program sent it (each goes out twice).
struct MemoryWrite {
    int address;
    int size;
    int value;
};

// The crossover page words a load derives, computed from a record's own modes.
inline void DeriveWords(AmpRecord& r) {
    for (int c : {1, 5}) {
        const ChannelSettings& ch = r.Channel(c);
        r.CrossoverPanelWord(c) = PanelWordFromModes(ch.LP_Mode_B1, ch.HP_Mode_B3, c);
        const std::uint16_t mask = AllowedSlopesFor(ModeFamily(ch.HP_Mode_B3));
        r.SlopeOptions(c) = {mask, mask};
    }
}

// Settings that differ from seed to seed in every value a slot holds, all in the ranges
// a slot accepts. The family of each channel and which sections are on depend only on
// the channel; both stages of a section agree, as the program keeps them.
inline void FillSample(AmpRecord& r, int seed) {
    for (int c = 1; c <= 5; ++c) {
        ChannelSettings& ch = r.Channel(c);
        const int span = (c == 5 ? 500 : 20000) - 19;
        const auto freq = [&](int salt) {
            return static_cast<std::uint16_t>(20 + (seed * 7919 + salt * 104729) % span);
        };
        const CrossoverFamily family = c % 3 == 0   ? CrossoverFamily::LinkwitzRiley
                                       : c % 3 == 1 ? CrossoverFamily::Butterworth
                                                    : CrossoverFamily::Bessel;
        const auto slope = static_cast<CrossoverSlope>((seed + c) % 4);
        const bool lpOn = c == 5 || c % 2 == 1;
        const bool hpOn = c != 2;
        ch.LP_Mode_B1 = ch.LP_Mode_B2 = MakeMode(family, slope, false, !lpOn);
        ch.HP_Mode_B3 = ch.HP_Mode_B4 = MakeMode(family, slope, true, !hpOn);
        ch.LP_Freq_B1 = ch.LP_Freq_B2 = freq(c);
        ch.HP_Freq_B3 = ch.HP_Freq_B4 = freq(c + 10);
        ch.Gain = static_cast<std::uint8_t>((seed * 7 + c * 3) % 31);
        for (int k = 1; k <= 8; ++k) {
            ch.Band(k).EQ_Freq = freq(20 + c * 8 + k);
            ch.Band(k).EQ_Q = static_cast<std::uint8_t>((seed * 17 + c * 5 + k * 29) % 251);
            ch.Band(k).EQ_Gain = static_cast<std::uint8_t>((seed * 5 + c + k * 3) % 37);
        }
        if (c != 5) {
            ch.Delay_Time = static_cast<std::uint8_t>((seed * 11 + c * 13) % 136);
            ch.Tone = {freq(40 + c), static_cast<std::uint8_t>((seed + c) % 25), freq(50 + c),
                       static_cast<std::uint8_t>((seed * 3 + c) % 25)};
        }
    }
    r.ChannelFive.Phase = static_cast<std::uint16_t>((seed * 23 + 5) % 181);
    DeriveWords(r);
}

class ControllerSlotTest : public ::testing::Test {
  public:
    ControllerSlotTest() : wire(bus), tracer(wire, clock, trace), link(model, tracer, clock) {
        for (int a = 1; a <= 10; ++a) {
            model.ResetRecord(a);
        }
    }

    // Amplifiers on the bus and in the table as discovery leaves them, a remote
    // controller, the link open; the first amplifier is the current one.
    void Amplifiers(std::initializer_list<std::pair<int, AmpKind>> amps) {
        bus.AddRemote();
        for (auto [address, kind] : amps) {
            AddAmplifier(address, kind);
        }
        link.OpenLink();
        model.CurrentAddress = static_cast<std::uint8_t>(amps.begin()->first);
        model.ChannelsForKind(model.CurrentAddress);
        model.LoadWorking(model.CurrentAddress, true);
    }
    void AddAmplifier(int address, AmpKind kind) {
        ASSERT_TRUE(bus.AddAmplifier(address, kind));
        model.AmpTable[address] = static_cast<std::uint16_t>(IdentityLowByte(kind, address) |
                                                             IdentityHighByte(kind) << 8);
        model.AddressMask |= 1u << (address - 1);
    }

    // The panel shows the current record as it now is, then the slot is saved.
    void Save(int slot) {
        model.LoadWorking(model.CurrentAddress, true);
        SaveControllerSlot(link, ui, slot);
    }

    std::vector<TraceLine> Transfers() const {
        auto lines = ParseTrace(trace.str());
        EXPECT_TRUE(lines.has_value());
        return lines.value_or(std::vector<TraceLine>{});
    }
    std::vector<Bytes> Written() const {
        std::vector<Bytes> frames;
        for (const TraceLine& line : Transfers()) {
            if (line.dir == 'W') {
                frames.push_back(line.bytes);
            }
        }
        return frames;
    }
    std::vector<MemoryWrite> MemoryWrites() const {
        std::vector<Bytes> frames;
        for (const Bytes& f : Written()) {
            if (f.size() == 9 && f[1] == 0x04) {
                frames.push_back(f);
            }
        }
        std::vector<MemoryWrite> writes;
        EXPECT_EQ(frames.size() % 2, 0u);
        for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
            EXPECT_EQ(frames[i], frames[i + 1]) << "every memory write goes out twice";
            const Bytes& f = frames[i];
            writes.push_back(
                {f[3] << 8 | f[4], f[2] == 6 ? 2 : 1, f[2] == 6 ? f[6] << 8 | f[5] : f[5]});
        }
        return writes;
    }
    std::vector<int> MemoryReads() const {
        std::vector<int> reads;
        for (const Bytes& f : Written()) {
            if (f.size() == 9 && f[1] == 0x05) {
                reads.push_back(f[3] << 8 | f[4]);
            }
        }
        return reads;
    }
    void ClearTrace() {
        trace.str("");
        trace.clear();
    }
    int ByteAt(int address) const { return bus.ControllerByte(address).value_or(-1); }
    int WordAt(int address) const { return ByteAt(address) << 8 | ByteAt(address + 1); }

    SimulatedBus bus;
    GarblingWire wire;
    VirtualClock clock;
    std::ostringstream trace;
    TracingTransport tracer;
    AmpModel model;
    DeviceLink link;
    RecordingUi ui;
};

}  // namespace orvan::testing
