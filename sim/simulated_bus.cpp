/*
 * Answers nine-byte command frames out of memory, with a map of amplifiers and a byte vector
 * playing the devices. Write hands a frame to HandleFrame, which picks a handler by byte 1; the
 * handler changes device state or queues an answer, which a later Read takes from the front of the
 * queue. This is finished before Write returns, so an answer is ready for the very next Read.
 * Frames and the direct accessors work on the same state, so a value set by one route is seen by
 * the other. Only Write and Read need the bus to be open; devices can be added and inspected while
 * it is closed.
 */
#include "sim/simulated_bus.h"

#include <algorithm>

namespace orvan {

namespace {

// The handler declarations in the header spell this size as a plain 9, so the two have to change
// together or the definitions no longer match.
constexpr std::size_t kFrameSize = 9;
constexpr std::uint8_t kMark = 0xAA;

// Byte 1 of a frame.
constexpr std::uint8_t kPresenceQuery = 1;
constexpr std::uint8_t kRegisterWrite = 2;
constexpr std::uint8_t kRegisterRead = 3;
constexpr std::uint8_t kControllerWrite = 4;
constexpr std::uint8_t kControllerRead = 5;
constexpr std::uint8_t kControllerCheck = 6;

// Byte 2: the processor bits in the high nibble, the operation in the low one.
constexpr std::uint8_t kPresenceSubCode = 0x01;
constexpr std::uint8_t kWriteOperation = 0x02;
constexpr std::uint8_t kReadOperation = 0x03;
// The bits combine with an operation: 0x12 writes to the main processor, 0x22 to channel 5's, 0x32
// to both, and 0x13 reads from the main one.
constexpr std::uint8_t kMainBit = 0x10;
constexpr std::uint8_t kChannel5Bit = 0x20;

// Controller sub-codes: one-byte and two-byte memory access.
constexpr std::uint8_t kOneByte = 5;
constexpr std::uint8_t kTwoBytes = 6;

// Joins bytes 5 to 7, lowest first, into a 24-bit word: 0x34, 0x12, 0x01 give 0x011234. The top
// eight bits of the result are always zero.
std::uint32_t FrameValue(std::span<const std::uint8_t, kFrameSize> frame) {
    return static_cast<std::uint32_t>(frame[5]) | static_cast<std::uint32_t>(frame[6]) << 8 |
           static_cast<std::uint32_t>(frame[7]) << 16;
}

// High byte first, the reverse of FrameValue: 0x01, 0x02 give 0x0102, or 258. The result can reach
// 65535, well past the controller's last byte, so callers must check it against the memory size.
std::size_t ControllerAddress(std::span<const std::uint8_t, kFrameSize> frame) {
    return static_cast<std::size_t>(frame[3]) << 8 | frame[4];
}

}  // namespace

bool SimulatedBus::Open() {
    open_ = true;
    return true;
}

std::size_t SimulatedBus::Write(std::span<const std::uint8_t> bytes) {
    if (!open_) {
        return 0;
    }
    // A write counts as a frame only at exactly nine bytes. Nothing is collected across calls or
    // split up: two frames sent as one 18-byte write are reported as written and reach no device.
    if (bytes.size() == kFrameSize) {
        HandleFrame(bytes.first<kFrameSize>());
    }
    return bytes.size();
}

std::size_t SimulatedBus::Read(std::span<std::uint8_t> buffer) {
    if (!open_ || replies_.empty()) {
        return 0;
    }
    // Moved out before pop_front, which destroys the element in the queue.
    const std::vector<std::uint8_t> reply = std::move(replies_.front());
    replies_.pop_front();
    // A buffer shorter than the reply gets its start and the rest is lost, because the reply has
    // already left the queue: of six bytes read into four, the last two are gone.
    const std::size_t length = std::min(reply.size(), buffer.size());
    std::copy_n(reply.begin(), length, buffer.begin());
    return length;
}

void SimulatedBus::Close() {
    open_ = false;
    replies_.clear();
}

bool SimulatedBus::AddAmplifier(int address, AmpKind kind) {
    return AddAmplifier(address, SimAmplifier(kind));
}

bool SimulatedBus::AddAmplifier(int address, const SimAmplifier& amplifier) {
    // The address is checked here because emplace leaves an existing entry alone without
    // complaint; a second amplifier at address 3 would be dropped and still reported as added.
    if (address < kFirstAddress || address > kLastAddress || amplifiers_.contains(address) ||
        !IsSimulatedKind(amplifier.Kind())) {
        return false;
    }
    amplifiers_.emplace(address, amplifier);
    return true;
}

void SimulatedBus::AddRemote() {
    // An empty vector stands for "no controller", so this test is what keeps the contents of one
    // already connected.
    if (controllerMemory_.empty()) {
        controllerMemory_.assign(kControllerMemorySize, kControllerFreshByte);
    }
}

// Leaves the link open or closed as it was. Pointers obtained from AmplifierAt dangle afterwards.
void SimulatedBus::Clear() {
    amplifiers_.clear();
    controllerMemory_.clear();
    replies_.clear();
}

std::vector<int> SimulatedBus::AmplifierAddresses() const {
    std::vector<int> addresses;
    // The map is ordered by address, which is what makes the result ascending.
    for (const auto& [address, amplifier] : amplifiers_) {
        addresses.push_back(address);
    }
    return addresses;
}

// The pointer leads into a map node, so adding other amplifiers does not move it; it holds until
// Clear or the end of the bus.
const SimAmplifier* SimulatedBus::AmplifierAt(int address) const {
    const auto found = amplifiers_.find(address);
    return found == amplifiers_.end() ? nullptr : &found->second;
}

SimAmplifier* SimulatedBus::AmplifierAt(int address) {
    const auto found = amplifiers_.find(address);
    return found == amplifiers_.end() ? nullptr : &found->second;
}

std::optional<std::uint32_t> SimulatedBus::Register(int address, SimProcessor processor,
                                                    int reg) const {
    const SimAmplifier* amplifier = AmplifierAt(address);
    if (amplifier == nullptr) {
        return std::nullopt;
    }
    return amplifier->ReadRegister(processor, reg);
}

std::optional<std::uint32_t> SimulatedBus::MemoryRegister(int address, SimProcessor processor,
                                                          int reg) const {
    const SimAmplifier* amplifier = AmplifierAt(address);
    if (amplifier == nullptr) {
        return std::nullopt;
    }
    return amplifier->ReadMemory(processor, reg);
}

bool SimulatedBus::SetRegister(int address, SimProcessor processor, int reg, std::uint32_t value) {
    SimAmplifier* amplifier = AmplifierAt(address);
    return amplifier != nullptr && amplifier->SetRegister(processor, reg, value);
}

std::optional<std::uint8_t> SimulatedBus::ControllerByte(std::size_t memoryAddress) const {
    // Covers a missing controller too, since its memory then has size 0 and no address is below
    // that.
    if (memoryAddress >= controllerMemory_.size()) {
        return std::nullopt;
    }
    return controllerMemory_[memoryAddress];
}

bool SimulatedBus::SetControllerByte(std::size_t memoryAddress, std::uint8_t value) {
    if (memoryAddress >= controllerMemory_.size()) {
        return false;
    }
    controllerMemory_[memoryAddress] = value;
    return true;
}

bool SimulatedBus::SetControllerMemory(std::vector<std::uint8_t> memory) {
    // Together with AddRemote and Clear this keeps the memory either empty or full-sized, which
    // HasRemote relies on. A refused vector leaves the old memory untouched.
    if (memory.size() != kControllerMemorySize) {
        return false;
    }
    controllerMemory_ = std::move(memory);
    return true;
}

void SimulatedBus::HandleFrame(std::span<const std::uint8_t, kFrameSize> frame) {
    if (frame[0] != kMark || frame[8] != kMark) {
        return;
    }
    switch (frame[1]) {
        case kPresenceQuery:
            HandlePresenceQuery(frame);
            break;
        case kRegisterWrite:
            HandleRegisterWrite(frame);
            break;
        case kRegisterRead:
            HandleRegisterRead(frame);
            break;
        case kControllerWrite:
            HandleControllerWrite(frame);
            break;
        case kControllerRead:
            HandleControllerRead(frame);
            break;
        case kControllerCheck:
            HandleControllerCheck();
            break;
        default:
            break;  // not a command any device on this bus knows
    }
}

void SimulatedBus::HandlePresenceQuery(std::span<const std::uint8_t, kFrameSize> frame) {
    const SimAmplifier* amplifier = AmplifierAt(frame[3]);
    if (frame[2] != kPresenceSubCode || amplifier == nullptr) {
        return;
    }
    // The identity goes out low byte first, and only the low byte depends on the address as well
    // as the kind.
    QueueReply({kMark, kPresenceQuery, IdentityLowByte(amplifier->Kind(), frame[3]),
                IdentityHighByte(amplifier->Kind()), 0x00});
}

void SimulatedBus::HandleRegisterWrite(std::span<const std::uint8_t, kFrameSize> frame) {
    SimAmplifier* amplifier = AmplifierAt(frame[3]);
    const std::uint8_t subCode = frame[2];
    if (amplifier == nullptr || (subCode & 0x0F) != kWriteOperation) {
        return;
    }
    // Each processor whose bit is set takes the word if the register is one of its
    // own; with both bits set a register only the main processor has still lands there.
    const std::uint8_t processors = subCode & 0xF0;
    // Refuses a frame with no processor bit or an unknown one. Sub-code 0x52 has the main bit set
    // but also 0x40, so it is dropped whole and not written to the main processor.
    if (processors != kMainBit && processors != kChannel5Bit &&
        processors != (kMainBit | kChannel5Bit)) {
        return;
    }
    const std::uint32_t value = FrameValue(frame);
    if ((processors & kMainBit) != 0) {
        amplifier->WriteRegister(SimProcessor::Main, frame[4], value);
    }
    if ((processors & kChannel5Bit) != 0) {
        amplifier->WriteRegister(SimProcessor::Channel5, frame[4], value);
    }
}

void SimulatedBus::HandleRegisterRead(std::span<const std::uint8_t, kFrameSize> frame) {
    const SimAmplifier* amplifier = AmplifierAt(frame[3]);
    if (amplifier == nullptr) {
        return;
    }
    std::optional<std::uint32_t> word;
    // The whole byte is compared, so a read names exactly one processor: 0x13 or 0x23. With both
    // bits set, 0x33 matches neither branch and gets no answer.
    if (frame[2] == (kMainBit | kReadOperation)) {
        word = amplifier->ReadRegister(SimProcessor::Main, frame[4]);
    } else if (frame[2] == (kChannel5Bit | kReadOperation)) {
        word = amplifier->ReadRegister(SimProcessor::Channel5, frame[4]);
    }
    if (!word) {
        return;
    }
    // The word takes bytes 2 to 4, low byte first: 0x012345 travels as 0x45, 0x23, 0x01.
    QueueReply({kMark, 0x00, static_cast<std::uint8_t>(*word & 0xFF),
                static_cast<std::uint8_t>((*word >> 8) & 0xFF),
                static_cast<std::uint8_t>((*word >> 16) & 0xFF), 0x00});
}

void SimulatedBus::HandleControllerWrite(std::span<const std::uint8_t, kFrameSize> frame) {
    const std::size_t address = ControllerAddress(frame);
    if (frame[2] == kOneByte) {
        SetControllerByte(address, frame[5]);
        return;
    }
    // Two bytes travel low byte first but are kept high byte first, at the lower
    // address. Both must fit, or the controller takes neither.
    if (frame[2] == kTwoBytes && address + 1 < controllerMemory_.size()) {
        // With 0x34 in byte 5 and 0x12 in byte 6, a write to address 100 leaves 0x12 at 100 and
        // 0x34 at 101.
        controllerMemory_[address] = frame[6];
        controllerMemory_[address + 1] = frame[5];
    }
}

void SimulatedBus::HandleControllerRead(std::span<const std::uint8_t, kFrameSize> frame) {
    const std::optional<std::uint8_t> byte = ControllerByte(ControllerAddress(frame));
    if (frame[2] != kOneByte || !byte) {
        return;
    }
    // The value travels in byte 3 with byte 2 as its (empty) high byte; byte 1 repeats
    // the command, and nobody looks at it or at byte 4.
    QueueReply({kMark, kControllerRead, 0x00, *byte, 0x00});
}

void SimulatedBus::HandleControllerCheck() {
    if (HasRemote()) {
        QueueReply({kMark, kControllerCheck, 0x01, kMark});
    }
}

void SimulatedBus::QueueReply(std::vector<std::uint8_t> reply) {
    // Removing one reply is enough, since replies are added only here and one at a time: with 64
    // waiting, the next pushes out the oldest.
    if (replies_.size() >= kMaxPendingReplies) {
        replies_.pop_front();
    }
    replies_.push_back(std::move(reply));
}

}  // namespace orvan
