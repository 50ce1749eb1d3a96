#include "link/write_check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "link/register_names.h"

namespace orvan {
namespace {

// A register word is 24 bits: the frame carries three bytes and the amplifier keeps
// no more.
constexpr std::uint32_t kWordMask = 0xFFFFFF;
constexpr std::uint32_t kDelayByteMask = 0xFF;

bool IsStoreRegister(reg::Register where) {
    return where == reg::Store(reg::Processor::Main) ||
           where == reg::Store(reg::Processor::ChannelFive);
}

bool IsDelayRegister(reg::Register where) {
    for (int channel = 1; channel <= kFourChannelCount; ++channel) {
        if (where == reg::Delay(channel)) {
            return true;
        }
    }
    return false;
}

bool OnProcessor(reg::Processor processor, int number) {
    const int count =
        processor == reg::Processor::ChannelFive ? reg::kCh5RegisterCount : reg::kMainRegisterCount;
    return number >= 0 && number < count;
}

// The address whose identity carries `nibble`; 0 when none does.
int AddressOfNibble(const AmpModel& model, std::uint8_t nibble) {
    for (int address = 1; address <= kAddressCount; ++address) {
        if (model.AmpTable[address] != 0 && (model.AmpTable[address] & 0x0F) == nibble) {
            return address;
        }
    }
    return 0;
}

std::optional<std::uint32_t> ReadBack(DeviceLink& link, const RegisterCheck& check) {
    if (check.Address == 0) {
        return std::nullopt;
    }
    const bool five = check.Sent.Where.processor == reg::Processor::ChannelFive;
    const std::uint32_t word = link.ReadRegister(check.Sent.Where.number, check.Address,
                                                 five ? kCh5Processor : kMainProcessor);
    // No reply of 24 bits can give it, so it is never a word read.
    if (word == DeviceLink::kFailedRead) {
        return std::nullopt;
    }
    return word;
}

bool Matches(const RegisterCheck& check) {
    return check.Read && ReadsAsSent(check.Sent.Where, check.Sent.Value, *check.Read);
}

std::string Hex(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(word & kWordMask));
    return text;
}

}  // namespace

std::vector<RegisterWrite> RegistersToCheck(std::span<const RegisterWrite> writes) {
    std::vector<RegisterWrite> registers;
    // Where each register is in `registers`, so that a later write replaces the word.
    std::map<std::pair<std::uint8_t, std::pair<reg::Processor, int>>, std::size_t> at;
    const auto note = [&](std::uint8_t nibble, reg::Processor processor, int number,
                          std::uint32_t value) {
        const reg::Register where{processor, number};
        if (!OnProcessor(processor, number) || IsStoreRegister(where)) {
            return;
        }
        const auto key = std::make_pair(nibble, std::make_pair(processor, number));
        const auto [found, added] = at.emplace(key, registers.size());
        if (added) {
            registers.push_back({nibble, where, value});
        } else {
            registers[found->second].Value = value;
        }
    };
    for (const RegisterWrite& write : writes) {
        const int number = write.Where.number;
        if (write.Where.processor == reg::Processor::Both) {
            note(write.Nibble, reg::Processor::Main, number, write.Value);
            note(write.Nibble, reg::Processor::ChannelFive, number, write.Value);
        } else {
            note(write.Nibble, write.Where.processor, number, write.Value);
        }
    }
    return registers;
}

bool ReadsAsSent(reg::Register where, std::uint32_t sent, std::uint32_t read) {
    // The delay registers are read for their low byte alone (DelayFromByte): that byte is
    // the delay, and what the amplifier keeps above it is not the program's to judge.
    // Every other register gives back the whole word it was sent.
    const std::uint32_t mask = IsDelayRegister(where) ? kDelayByteMask : kWordMask;
    return (sent & mask) == (read & mask);
}

WriteCheck CheckWrites(DeviceLink& link, std::span<const RegisterWrite> writes,
                       const CheckProgress& progress) {
    std::vector<RegisterCheck> checks;
    for (const RegisterWrite& write : RegistersToCheck(writes)) {
        checks.push_back({AddressOfNibble(link.Model(), write.Nibble), write, std::nullopt});
    }
    WriteCheck result;
    std::size_t planned = checks.size();
    std::size_t done = 0;
    const auto read = [&](RegisterCheck& check) {
        check.Read = ReadBack(link, check);
        ++done;
        if (progress) {
            progress(done, planned);
        }
    };
    std::vector<RegisterCheck*> wrong;
    std::vector<RegisterCheck*> nowhere;  // no amplifier to read from or send to
    for (RegisterCheck& check : checks) {
        if (!link.IsOpen()) {
            result.Unchecked = checks.size() - result.Checked;
            return result;
        }
        read(check);
        ++result.Checked;
        if (!Matches(check)) {
            (check.Address != 0 ? wrong : nowhere).push_back(&check);
        }
    }
    for (const RegisterCheck* check : nowhere) {
        result.Differing.push_back(*check);
    }
    // The second chance: every register that was not as sent gets its word once more,
    // then each is read again.
    planned += wrong.size();
    for (const RegisterCheck* check : wrong) {
        link.WriteRegister(check->Sent.Nibble, check->Sent.Where, check->Sent.Value);
    }
    result.SentAgain = wrong.size();
    for (const RegisterCheck* check : wrong) {
        result.SentAgainTo.push_back(check->Address);
    }
    std::sort(result.SentAgainTo.begin(), result.SentAgainTo.end());
    result.SentAgainTo.erase(std::unique(result.SentAgainTo.begin(), result.SentAgainTo.end()),
                             result.SentAgainTo.end());
    for (RegisterCheck* check : wrong) {
        if (link.IsOpen()) {
            read(*check);
        }
        if (!Matches(*check)) {
            result.Differing.push_back(*check);
        }
    }
    return result;
}

std::string CheckText(const RegisterCheck& check) {
    const RegisterWrite& sent = check.Sent;
    const std::string amplifier = check.Address != 0
                                      ? "AMP-" + std::to_string(check.Address)
                                      : "the amplifier with nibble " + std::to_string(sent.Nibble);
    const std::string meaning = RegisterMeaning(sent.Where);
    const std::string place = RegisterPlace(sent.Where);
    std::string text = amplifier + " " + (meaning.empty() ? place : meaning + " (" + place + ")") +
                       ": sent " + Hex(sent.Value);
    if (check.Address == 0) {
        return text + ", no amplifier answers there";
    }
    return text + (check.Read ? ", reads " + Hex(*check.Read) : ", could not be read back");
}

}  // namespace orvan
