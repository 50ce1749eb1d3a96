#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/device_list.h"
#include "sim/simulated_bus.h"

// Frames spelled out byte by byte, so that these tests check the bus against the wire
// format itself rather than against the program's own frame builders.
namespace orvan::simtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Frame(std::uint8_t command, std::uint8_t subCode, std::uint8_t byte3,
                   std::uint8_t byte4, std::uint32_t value = 0) {
    return {0xAA,
            command,
            subCode,
            byte3,
            byte4,
            static_cast<std::uint8_t>(value & 0xFF),
            static_cast<std::uint8_t>(value >> 8 & 0xFF),
            static_cast<std::uint8_t>(value >> 16 & 0xFF),
            0xAA};
}

inline Bytes Presence(int address) {
    return Frame(1, 0x01, static_cast<std::uint8_t>(address), 0);
}
inline Bytes RegWrite(std::uint8_t subCode, int address, int reg, std::uint32_t value) {
    return Frame(2, subCode, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(reg),
                 value);
}
inline Bytes RegRead(std::uint8_t subCode, int address, int reg) {
    return Frame(3, subCode, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(reg));
}
inline Bytes RemoteWrite(std::uint8_t subCode, std::uint16_t address, std::uint8_t v0,
                         std::uint8_t v1) {
    return {0xAA,
            4,
            subCode,
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address & 0xFF),
            v0,
            v1,
            0,
            0xAA};
}
inline Bytes RemoteRead(std::uint16_t address, std::uint8_t subCode = 5) {
    return {0xAA,
            5,
            subCode,
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address & 0xFF),
            0,
            0,
            0,
            0xAA};
}
inline Bytes RemoteCheck() {
    return {0xAA, 6, 0, 0, 0, 0, 0, 0, 0xAA};
}

// Writes the bytes; the bus must take all of them, as the real link does.
inline void Send(SimulatedBus& bus, const Bytes& bytes) {
    const std::size_t written = bus.Write(bytes);
    if (written != bytes.size()) {
        ADD_FAILURE() << "bus took " << written << " of " << bytes.size() << " bytes";
    }
}

// One read with the 64-byte request every caller makes; nothing when no reply came.
inline std::optional<Bytes> Receive(SimulatedBus& bus) {
    Bytes buffer(64, 0xEE);
    const std::size_t length = bus.Read(buffer);
    if (length == 0) {
        return std::nullopt;
    }
    buffer.resize(length);
    return buffer;
}

// Sends a register read and decodes a well-formed 6-byte reply.
inline std::optional<std::uint32_t> ReadWord(SimulatedBus& bus, std::uint8_t subCode, int address,
                                             int reg) {
    Send(bus, RegRead(subCode, address, reg));
    const std::optional<Bytes> reply = Receive(bus);
    if (!reply) {
        return std::nullopt;
    }
    if (reply->size() != 6 || (*reply)[0] != 0xAA || (*reply)[1] != 0x00 || (*reply)[5] != 0x00) {
        ADD_FAILURE() << "malformed register reply";
        return std::nullopt;
    }
    return static_cast<std::uint32_t>((*reply)[2]) | static_cast<std::uint32_t>((*reply)[3]) << 8 |
           static_cast<std::uint32_t>((*reply)[4]) << 16;
}

// Everything a device keeps, for checking that a frame changed nothing.
struct BusSnapshot {
    std::vector<int> addresses;
    std::vector<RegisterFiles> registers;
    std::vector<RegisterFiles> memories;
    std::vector<std::uint8_t> controller;
    bool operator==(const BusSnapshot&) const = default;
};

inline BusSnapshot Snapshot(const SimulatedBus& bus) {
    BusSnapshot snapshot;
    snapshot.addresses = bus.AmplifierAddresses();
    for (int address : snapshot.addresses) {
        snapshot.registers.push_back(bus.AmplifierAt(address)->Registers());
        snapshot.memories.push_back(bus.AmplifierAt(address)->Memory());
    }
    snapshot.controller = bus.ControllerMemory();
    return snapshot;
}

// A bus whose every register, memory word and controller byte tells where it is, so
// that a value landing in the wrong place shows.
inline SimulatedBus MarkedBus() {
    SimulatedBus bus;
    EXPECT_TRUE(AddDevices(bus, *ParseDeviceList("1=5ch,2=4ch,6=2ch,10=sub,remote").devices));
    for (int address : bus.AmplifierAddresses()) {
        SimAmplifier& amplifier = *bus.AmplifierAt(address);
        for (SimProcessor processor : {SimProcessor::Main, SimProcessor::Channel5}) {
            const std::uint32_t side = processor == SimProcessor::Main ? 0x100000 : 0x200000;
            for (int reg = 0; reg < RegisterCount(processor); ++reg) {
                const auto word = static_cast<std::uint32_t>(address << 8 | reg);
                amplifier.SetRegister(processor, reg, side | word);
                amplifier.WriteMemory(processor, reg, 0x800000 | side | word);
            }
        }
    }
    for (std::size_t i = 0; i < kControllerMemorySize; ++i) {
        bus.SetControllerByte(i, static_cast<std::uint8_t>(i * 7 + i / 256));
    }
    bus.SetRegister(1, SimProcessor::Main, 0, 0xFFFFFF);  // the largest word survives too
    return bus;
}

// A bus that a refused document must leave exactly as it was.
inline SimulatedBus OtherBus() {
    SimulatedBus bus;
    EXPECT_TRUE(bus.AddAmplifier(7, AmpKind::FourChannel));
    EXPECT_TRUE(bus.SetRegister(7, SimProcessor::Main, 100, 0x0BADBA));
    bus.AddRemote();
    EXPECT_TRUE(bus.SetControllerByte(12, 0x34));
    return bus;
}

}  // namespace orvan::simtest
