#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "link/register_map.h"
#include "model/amp_kind.h"

namespace orvan {

// The two signal processors of an amplifier.
enum class SimProcessor { Main, Channel5 };

// The kinds a simulated bus can hold: five-channel, four-channel, two-channel, subwoofer.
bool IsSimulatedKind(AmpKind kind);

// Low byte of the identity an amplifier at `address` reports: kind | address.
std::uint8_t IdentityLowByte(AmpKind kind, int address);
// High byte of the identity: bit 0 = channel pair 1-2 present, bit 1 = pair 3-4 present.
std::uint8_t IdentityHighByte(AmpKind kind);

// The short names used on the command line and in the state file: 5ch, 4ch, 2ch, sub
// (empty for any other kind).
std::string_view KindName(AmpKind kind);
// The kind for a short name (case-insensitive); nothing for any other text.
std::optional<AmpKind> KindFromName(std::string_view name);

// One 24-bit word per register and processor.
struct RegisterFiles {
    std::array<std::uint32_t, reg::kMainRegisterCount> main{};
    std::array<std::uint32_t, reg::kCh5RegisterCount> channel5{};

    bool operator==(const RegisterFiles&) const = default;
};

// Number of registers of a processor.
int RegisterCount(SimProcessor processor);

// One simulated amplifier: its live registers and the copy the store command saved.
class SimAmplifier {
  public:
    // A fresh amplifier: registers and memory hold the factory words of its kind.
    explicit SimAmplifier(AmpKind kind);
    SimAmplifier(AmpKind kind, const RegisterFiles& registers, const RegisterFiles& memory);

    AmpKind Kind() const { return kind_; }

    // Stores the low 24 bits of `value`. A register beyond the processor's file is not
    // there, so the write is dropped (false). Writing the store register copies that
    // processor's registers to memory after the word itself was taken.
    bool WriteRegister(SimProcessor processor, int reg, std::uint32_t value);
    // The register's word; nothing for a register beyond the processor's file.
    std::optional<std::uint32_t> ReadRegister(SimProcessor processor, int reg) const;
    // The word the last store command saved for this register.
    std::optional<std::uint32_t> ReadMemory(SimProcessor processor, int reg) const;
    // Puts a word into a register directly, without the store command's effect (tests
    // and saved state); false beyond the file.
    bool SetRegister(SimProcessor processor, int reg, std::uint32_t value);
    // Puts a word into memory directly (tests and saved state); false beyond the file.
    bool WriteMemory(SimProcessor processor, int reg, std::uint32_t value);

    // Switching an amplifier off and on: its registers come back from memory.
    void PowerCycle() { registers_ = memory_; }

    const RegisterFiles& Registers() const { return registers_; }
    const RegisterFiles& Memory() const { return memory_; }

  private:
    AmpKind kind_;
    RegisterFiles registers_;
    RegisterFiles memory_;
};

}  // namespace orvan
