/*
 * Lays out the outgoing frames byte by byte and takes values out of replies. Amplifier frames
 * share MakeFrame; controller frames are written out separately because their bytes 3 and 4 hold a
 * memory address. Each parser tests the length before it touches a byte, so an empty or short
 * reply gives nothing, or false, instead of a read past the end.
 */
#include "link/command_frame.h"

namespace orvan {

// Bits 24 to 31 of the value are dropped. Command 2, sub-code 0x12, nibble 3, register 0x45 and
// value 0x123456 give AA 02 12 03 45 56 34 12 AA.
CommandFrame MakeFrame(Command command, std::uint8_t subCode, std::uint8_t addressNibble,
                       std::uint8_t reg, std::uint32_t value) {
    return {kFrameMark,
            static_cast<std::uint8_t>(command),
            subCode,
            addressNibble,
            reg,
            static_cast<std::uint8_t>(value & 0xFF),
            static_cast<std::uint8_t>((value >> 8) & 0xFF),
            static_cast<std::uint8_t>((value >> 16) & 0xFF),
            kFrameMark};
}

CommandFrame MakePresenceQuery(std::uint8_t address) {
    return MakeFrame(Command::Presence, subcode::kPresence, address, 0, 0);
}

CommandFrame MakeRegisterWrite(std::uint8_t subCode, std::uint8_t addressNibble, std::uint8_t reg,
                               std::uint32_t value) {
    return MakeFrame(Command::RegisterWrite, subCode, addressNibble, reg, value);
}

CommandFrame MakeRegisterRead(std::uint8_t subCode, std::uint8_t addressNibble, std::uint8_t reg) {
    return MakeFrame(Command::RegisterRead, subCode, addressNibble, reg, 0);
}

// Any size other than 2 counts as one byte, and the value's high byte is then sent as 0. The value
// goes low byte first, unlike the address: address 0x0123, size 2, value 0x0456 give AA 04 06 01
// 23 56 04 00 AA.
CommandFrame MakeControllerWrite(std::uint16_t memoryAddress, int size, std::uint16_t value) {
    const bool twoBytes = size == 2;
    return {kFrameMark,
            static_cast<std::uint8_t>(Command::ControllerWrite),
            static_cast<std::uint8_t>(twoBytes ? 6 : 5),
            static_cast<std::uint8_t>(memoryAddress >> 8),
            static_cast<std::uint8_t>(memoryAddress & 0xFF),
            static_cast<std::uint8_t>(value & 0xFF),
            static_cast<std::uint8_t>(twoBytes ? (value >> 8) & 0xFF : 0),
            0,
            kFrameMark};
}

CommandFrame MakeControllerRead(std::uint16_t memoryAddress) {
    return {kFrameMark,
            static_cast<std::uint8_t>(Command::ControllerRead),
            5,
            static_cast<std::uint8_t>(memoryAddress >> 8),
            static_cast<std::uint8_t>(memoryAddress & 0xFF),
            0,
            0,
            0,
            kFrameMark};
}

CommandFrame MakeControllerCheck() {
    return {kFrameMark, static_cast<std::uint8_t>(Command::ControllerCheck), 0, 0, 0, 0, 0, 0,
            kFrameMark};
}

// The result never exceeds 0xFFFFFF, so a good reply cannot be mistaken for
// DeviceLink::kFailedRead.
std::optional<std::uint32_t> ParseRegisterReply(std::span<const std::uint8_t> reply) {
    if (reply.size() != 6 || reply[0] != kFrameMark) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(reply[2]) | static_cast<std::uint32_t>(reply[3]) << 8 |
           static_cast<std::uint32_t>(reply[4]) << 16;
}

std::optional<std::uint16_t> ParsePresenceReply(std::span<const std::uint8_t> reply,
                                                std::size_t expectedLength) {
    // The test for 4 bytes keeps reply[3] in range even if a caller expects a shorter reply.
    if (reply.size() != expectedLength || reply.size() < 4 || reply[0] != kFrameMark ||
        reply[1] != 0x01) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(reply[2] | reply[3] << 8);
}

std::optional<std::uint16_t> ParseControllerReadReply(std::span<const std::uint8_t> reply) {
    if (reply.size() != 5 || reply[0] != kFrameMark) {
        return std::nullopt;
    }
    // High byte first, the reverse of the other two parsers: bytes 01 02 give 1 * 256 + 2 = 258.
    return static_cast<std::uint16_t>(reply[2] * 256 + reply[3]);
}

bool IsControllerPresenceReply(std::span<const std::uint8_t> reply) {
    return reply.size() == 4 && reply[0] == kFrameMark && reply[1] == 0x06 && reply[2] == 0x01 &&
           reply[3] == kFrameMark;
}

}  // namespace orvan
