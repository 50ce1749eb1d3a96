// Frames written to the simulated bus (the --simulate link and the backbone of the device
// tests): any bytes, in any order, with reads of any size in between and the link closed
// and opened again.
//
// Properties: a read never gives more than its buffer or more than one reply; every reply
// has one of the shapes the devices answer with; register words stay within 24 bits; a
// register write frame to an amplifier that has the register is stored and read back.
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "sim/device_list.h"
#include "sim/sim_amplifier.h"
#include "sim/simulated_bus.h"

namespace {

using orvan::SimProcessor;
using orvan::SimulatedBus;
using orvan::fuzz::Check;

// The input read front to back, one operation after the other:
//   0 <9 bytes>          write them as a frame
//   1 <n> <n bytes>      write n bytes (n below 21), frame or not
//   2 <n>                read into a buffer of n bytes (n below 71)
//   3 <flag>             close the link, and open it again when flag is odd
//   4 <address>          switch the amplifier at the address off and on
// An operation byte is taken modulo 5; a missing byte reads as 0.
class Operations {
  public:
    Operations(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}
    bool Done() const { return rest_.empty(); }
    std::uint8_t Next() {
        if (rest_.empty()) {
            return 0;
        }
        const std::uint8_t byte = rest_.front();
        rest_ = rest_.subspan(1);
        return byte;
    }

  private:
    std::span<const std::uint8_t> rest_;
};

enum Operation : std::uint8_t { kFrame, kBytes, kRead, kReopen, kPowerCycle, kOperationCount };

bool IsKnownReply(std::span<const std::uint8_t> reply) {
    if (reply.empty() || reply[0] != 0xAA) {
        return false;
    }
    switch (reply.size()) {
        case 4:  // the controller's presence answer
            return reply[1] == 0x06 && reply[2] == 0x01 && reply[3] == 0xAA;
        case 5:  // presence answer or controller byte
            return reply[1] == 0x01 || reply[1] == 0x05;
        case 6:  // register word
            return true;
        default:
            return false;
    }
}

// After a well-formed register write the register holds the frame's 24-bit value.
void CheckRegisterWrite(const SimulatedBus& bus, std::span<const std::uint8_t, 9> frame) {
    if (frame[0] != 0xAA || frame[8] != 0xAA || frame[1] != 0x02) {
        return;
    }
    const std::uint32_t value = frame[5] | frame[6] << 8 | frame[7] << 16;
    const int address = frame[3];
    const bool main = frame[2] == 0x12 || frame[2] == 0x32;
    const bool five = frame[2] == 0x22 || frame[2] == 0x32;
    // With both processor bits a register only the main processor has still lands there.
    for (const auto& [wanted, processor] :
         {std::pair{main, SimProcessor::Main}, std::pair{five, SimProcessor::Channel5}}) {
        if (!wanted || frame[4] >= orvan::RegisterCount(processor)) {
            continue;
        }
        if (const auto word = bus.Register(address, processor, frame[4])) {
            Check(*word == value, "a register write frame is stored");
        }
    }
}

void WriteBytes(SimulatedBus& bus, std::span<const std::uint8_t> bytes) {
    const bool open = bus.IsOpen();
    Check(bus.Write(bytes) == (open ? bytes.size() : 0), "writes are taken whole when open");
    if (open && bytes.size() == 9) {
        CheckRegisterWrite(bus, bytes.first<9>());
    }
}

void ReadReply(SimulatedBus& bus, std::size_t bufferSize) {
    const std::size_t pending = bus.PendingReplies();
    Check(pending <= SimulatedBus::kMaxPendingReplies, "pending replies are capped");
    std::vector<std::uint8_t> buffer(bufferSize, 0);
    const std::size_t length = bus.Read(buffer);
    Check(length <= buffer.size(), "a read stays within its buffer");
    Check(bus.PendingReplies() == (pending == 0 || !bus.IsOpen() ? pending : pending - 1),
          "one read takes at most one reply");
    // Every reply fits in six bytes; a smaller buffer may cut one short.
    if (length > 0 && buffer.size() >= 6) {
        Check(IsKnownReply({buffer.data(), length}), "replies have a known shape");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SimulatedBus bus;
    const auto devices = orvan::ParseDeviceList(orvan::kDemoDeviceList);
    Check(devices.devices && orvan::AddDevices(bus, *devices.devices), "demo devices");
    bus.Open();

    Operations operations(data, size);
    while (!operations.Done()) {
        switch (operations.Next() % kOperationCount) {
            case kFrame: {
                std::array<std::uint8_t, 9> frame{};
                for (std::uint8_t& byte : frame) {
                    byte = operations.Next();
                }
                WriteBytes(bus, frame);
                break;
            }
            case kBytes: {
                std::vector<std::uint8_t> bytes(operations.Next() % 21);
                for (std::uint8_t& byte : bytes) {
                    byte = operations.Next();
                }
                WriteBytes(bus, bytes);
                break;
            }
            case kRead:
                ReadReply(bus, operations.Next() % 71);
                break;
            case kReopen:
                bus.Close();
                Check(bus.PendingReplies() == 0, "closing drops pending replies");
                if ((operations.Next() & 1) != 0) {
                    bus.Open();
                }
                break;
            default:
                if (auto* amplifier = bus.AmplifierAt(operations.Next())) {
                    amplifier->PowerCycle();
                }
                break;
        }
    }

    for (const int address : bus.AmplifierAddresses()) {
        for (const SimProcessor processor : {SimProcessor::Main, SimProcessor::Channel5}) {
            for (int reg = 0; reg < orvan::RegisterCount(processor); ++reg) {
                Check(*bus.Register(address, processor, reg) <= 0xFFFFFF, "24-bit registers");
                Check(*bus.MemoryRegister(address, processor, reg) <= 0xFFFFFF, "24-bit memory");
            }
        }
    }
    return 0;
}
