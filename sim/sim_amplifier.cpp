/*
 * Models an amplifier as live registers and a memory behind them, both holding 24-bit words split
 * by processor. Register access first checks the number with InFile and then picks the array with
 * FileOf, so a number out of range ends in false or nothing before an array is touched.
 * WriteRegister builds on SetRegister and adds the store effect, which copies live words to
 * memory. The free functions turn a kind into its identity bytes and its short name, and a name
 * back into a kind.
 */
#include "sim/sim_amplifier.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "sim/factory_registers.h"

namespace orvan {

namespace {

constexpr std::uint32_t kWordMask = 0xFFFFFF;

// The span points into `files`, so writes through it change the caller's struct, and it must not
// outlive that struct.
std::span<std::uint32_t> FileOf(RegisterFiles& files, SimProcessor processor) {
    if (processor == SimProcessor::Main) {
        return files.main;
    }
    return files.channel5;
}

std::span<const std::uint32_t> FileOf(const RegisterFiles& files, SimProcessor processor) {
    if (processor == SimProcessor::Main) {
        return files.main;
    }
    return files.channel5;
}

// Callers cast the number to size_t after this check; without the lower bound, -1 would become a
// huge index.
bool InFile(SimProcessor processor, int reg) {
    return reg >= 0 && reg < RegisterCount(processor);
}

int StoreRegister(SimProcessor processor) {
    return processor == SimProcessor::Main ? reg::kMainStore : reg::kCh5Store;
}

}  // namespace

bool IsSimulatedKind(AmpKind kind) {
    return kind == AmpKind::FiveChannel || kind == AmpKind::FourChannel ||
           kind == AmpKind::TwoChannel || kind == AmpKind::Subwoofer;
}

std::uint8_t IdentityLowByte(AmpKind kind, int address) {
    // The mask keeps the address out of the upper four bits: address 10 contributes 0x0A.
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) | (address & 0x0F));
}

// Five and four channels share 0x03, so telling them apart takes the kind in the low byte.
std::uint8_t IdentityHighByte(AmpKind kind) {
    switch (kind) {
        case AmpKind::FiveChannel:
        case AmpKind::FourChannel:
            return 0x03;
        case AmpKind::TwoChannel:
            return 0x01;
        default:
            return 0x00;
    }
}

std::string_view KindName(AmpKind kind) {
    switch (kind) {
        case AmpKind::FiveChannel:
            return "5ch";
        case AmpKind::FourChannel:
            return "4ch";
        case AmpKind::TwoChannel:
            return "2ch";
        case AmpKind::Subwoofer:
            return "sub";
        default:
            return "";
    }
}

// Compares against KindName, so both directions follow one spelling. Only the input is lowered,
// which requires the names there to stay lower case.
std::optional<AmpKind> KindFromName(std::string_view name) {
    for (AmpKind kind :
         {AmpKind::FiveChannel, AmpKind::FourChannel, AmpKind::TwoChannel, AmpKind::Subwoofer}) {
        const std::string_view known = KindName(kind);
        if (name.size() != known.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size(); ++i) {
            // std::tolower is undefined for negative values other than EOF, hence the cast for
            // characters above 0x7F.
            const auto lower = std::tolower(static_cast<unsigned char>(name[i]));
            same = same && lower == static_cast<unsigned char>(known[i]);
        }
        if (same) {
            return kind;
        }
    }
    return std::nullopt;
}

int RegisterCount(SimProcessor processor) {
    return processor == SimProcessor::Main ? reg::kMainRegisterCount : reg::kCh5RegisterCount;
}

// memory_ copies registers_, which works because registers_ is declared, and so initialized,
// first.
SimAmplifier::SimAmplifier(AmpKind kind)
    : kind_(kind), registers_(FactoryRegisters(kind)), memory_(registers_) {}

SimAmplifier::SimAmplifier(AmpKind kind, const RegisterFiles& registers,
                           const RegisterFiles& memory)
    : kind_(kind), registers_(registers), memory_(memory) {}

bool SimAmplifier::WriteRegister(SimProcessor processor, int reg, std::uint32_t value) {
    if (!SetRegister(processor, reg, value)) {
        return false;
    }
    // Each processor has its own store register, so storing one leaves the other's memory as it
    // was.
    if (reg == StoreRegister(processor)) {
        const auto live = FileOf(registers_, processor);
        std::copy(live.begin(), live.end(), FileOf(memory_, processor).begin());
    }
    return true;
}

std::optional<std::uint32_t> SimAmplifier::ReadRegister(SimProcessor processor, int reg) const {
    if (!InFile(processor, reg)) {
        return std::nullopt;
    }
    return FileOf(registers_, processor)[static_cast<std::size_t>(reg)];
}

std::optional<std::uint32_t> SimAmplifier::ReadMemory(SimProcessor processor, int reg) const {
    if (!InFile(processor, reg)) {
        return std::nullopt;
    }
    return FileOf(memory_, processor)[static_cast<std::size_t>(reg)];
}

bool SimAmplifier::SetRegister(SimProcessor processor, int reg, std::uint32_t value) {
    if (!InFile(processor, reg)) {
        return false;
    }
    // Higher bits are cut off, not refused: 0x1234567 is kept as 0x234567.
    FileOf(registers_, processor)[static_cast<std::size_t>(reg)] = value & kWordMask;
    return true;
}

bool SimAmplifier::WriteMemory(SimProcessor processor, int reg, std::uint32_t value) {
    if (!InFile(processor, reg)) {
        return false;
    }
    FileOf(memory_, processor)[static_cast<std::size_t>(reg)] = value & kWordMask;
    return true;
}

}  // namespace orvan
