#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The 9-byte frames the program sends and the replies it accepts. Pure functions:
// building a frame and checking a reply never touch the link.
namespace orvan {

inline constexpr std::size_t kFrameLength = 9;
inline constexpr std::uint8_t kFrameMark = 0xAA;
// Every read asks for up to this many bytes; one reply always fits.
inline constexpr std::size_t kReceiveLength = 64;

using CommandFrame = std::array<std::uint8_t, kFrameLength>;

// What one read brought back: its first `length` bytes of `buffer`.
struct Reply {
    std::array<std::uint8_t, kReceiveLength> buffer{};
    std::size_t length = 0;

    std::span<const std::uint8_t> Bytes() const { return {buffer.data(), length}; }
};

// Byte 1 of a frame.
enum class Command : std::uint8_t {
    Presence = 1,
    RegisterWrite = 2,
    RegisterRead = 3,
    ControllerWrite = 4,
    ControllerRead = 5,
    ControllerCheck = 6,
};

// Byte 2 of an amplifier frame: high nibble = processor(s), low nibble = operation.
namespace subcode {
inline constexpr std::uint8_t kPresence = 0x01;
inline constexpr std::uint8_t kWriteMain = 0x12;
inline constexpr std::uint8_t kWriteCh5 = 0x22;
inline constexpr std::uint8_t kWriteBoth = 0x32;
inline constexpr std::uint8_t kReadMain = 0x13;
inline constexpr std::uint8_t kReadCh5 = 0x23;
}  // namespace subcode

// Processor selectors of a register read.
inline constexpr int kMainProcessor = 16;
inline constexpr int kCh5Processor = 32;

// AA cmd sub addr reg v0 v1 v2 AA with the 24-bit value least significant byte first.
CommandFrame MakeFrame(Command command, std::uint8_t subCode, std::uint8_t addressNibble,
                       std::uint8_t reg, std::uint32_t value);
CommandFrame MakePresenceQuery(std::uint8_t address);
CommandFrame MakeRegisterWrite(std::uint8_t subCode, std::uint8_t addressNibble, std::uint8_t reg,
                               std::uint32_t value);
CommandFrame MakeRegisterRead(std::uint8_t subCode, std::uint8_t addressNibble, std::uint8_t reg);

// Remote controller: bytes 3 and 4 carry a 16-bit memory address, high byte first.
CommandFrame MakeControllerWrite(std::uint16_t memoryAddress, int size, std::uint16_t value);
CommandFrame MakeControllerRead(std::uint16_t memoryAddress);
CommandFrame MakeControllerCheck();

// A register reply: exactly 6 bytes, byte 0 = AA, bytes 2..4 the value.
std::optional<std::uint32_t> ParseRegisterReply(std::span<const std::uint8_t> reply);
// Length of an amplifier's presence reply: AA 01 low high and one byte nobody looks at.
inline constexpr std::size_t kPresenceReplyLength = 5;

// A presence reply: exactly `expectedLength` bytes, AA 01 low high; gives the identity.
std::optional<std::uint16_t> ParsePresenceReply(std::span<const std::uint8_t> reply,
                                                std::size_t expectedLength);
// A controller memory read reply: exactly 5 bytes, byte 0 = AA; gives byte2 * 256 + byte3.
std::optional<std::uint16_t> ParseControllerReadReply(std::span<const std::uint8_t> reply);
// The controller's answer to the presence check: exactly AA 06 01 AA.
bool IsControllerPresenceReply(std::span<const std::uint8_t> reply);

}  // namespace orvan
