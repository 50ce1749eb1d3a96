#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "link/transport.h"
#include "model/amp_record.h"
#include "sim/sim_amplifier.h"

namespace orvan {

// Size of the remote controller's memory: addresses 0 .. 35016.
inline constexpr std::size_t kControllerMemorySize = 35017;
// A fresh controller's memory byte.
inline constexpr std::uint8_t kControllerFreshByte = 0xFF;

// The amplifier link without hardware: amplifiers at addresses 1..10 and an optional
// remote controller, answering the frames the program writes exactly as the devices
// do. Used for the demo mode and behind every device test.
//
// Like the real link it has to be opened: while closed, Write and Read move nothing.
// Every write of an open link is taken whole (the return value is its length) whether
// or not a device understands it; a frame no device understands changes nothing and
// gets no answer, as on the wire. Replies wait in arrival order until read; each Read
// hands out one reply.
class SimulatedBus : public Transport {
  public:
    // Addresses an amplifier can have.
    static constexpr int kFirstAddress = 1;
    static constexpr int kLastAddress = kAddressCount;
    // Replies nobody reads are dropped, oldest first, beyond this many.
    static constexpr std::size_t kMaxPendingReplies = 64;

    bool Open() override;
    std::size_t Write(std::span<const std::uint8_t> bytes) override;
    std::size_t Read(std::span<std::uint8_t> buffer) override;
    // Closing drops replies that were not read; the devices keep their state.
    void Close() override;

    bool IsOpen() const { return open_; }

    // Puts a fresh amplifier (factory registers and memory) at an address. False when
    // the address is outside 1..10 or already taken, or the kind is not one of the four.
    bool AddAmplifier(int address, AmpKind kind);
    // Puts an amplifier with the given state at an address; same rules as above.
    bool AddAmplifier(int address, const SimAmplifier& amplifier);
    // Connects a fresh remote controller (all memory 0xFF); one that is already there
    // stays as it is.
    void AddRemote();
    // Removes every device and every pending reply.
    void Clear();

    // Addresses that have an amplifier, ascending.
    std::vector<int> AmplifierAddresses() const;
    // The amplifier at an address, or null.
    const SimAmplifier* AmplifierAt(int address) const;
    SimAmplifier* AmplifierAt(int address);
    bool HasRemote() const { return !controllerMemory_.empty(); }

    // A live register word; nothing when no amplifier is there or the register is not.
    std::optional<std::uint32_t> Register(int address, SimProcessor processor, int reg) const;
    // A word of the amplifier's memory (what the store command saved).
    std::optional<std::uint32_t> MemoryRegister(int address, SimProcessor processor, int reg) const;
    // Sets a live register word (low 24 bits) without a frame; false when not there.
    bool SetRegister(int address, SimProcessor processor, int reg, std::uint32_t value);

    // A byte of the controller's memory; nothing without a controller or beyond it.
    std::optional<std::uint8_t> ControllerByte(std::size_t memoryAddress) const;
    bool SetControllerByte(std::size_t memoryAddress, std::uint8_t value);
    // The whole controller memory; empty without a controller.
    const std::vector<std::uint8_t>& ControllerMemory() const { return controllerMemory_; }
    // Replaces the controller (or connects one) with this memory; false unless it has
    // exactly kControllerMemorySize bytes.
    bool SetControllerMemory(std::vector<std::uint8_t> memory);

    // Replies written by the devices and not read yet.
    std::size_t PendingReplies() const { return replies_.size(); }

  private:
    void HandleFrame(std::span<const std::uint8_t, 9> frame);
    void HandlePresenceQuery(std::span<const std::uint8_t, 9> frame);
    void HandleRegisterWrite(std::span<const std::uint8_t, 9> frame);
    void HandleRegisterRead(std::span<const std::uint8_t, 9> frame);
    void HandleControllerWrite(std::span<const std::uint8_t, 9> frame);
    void HandleControllerRead(std::span<const std::uint8_t, 9> frame);
    void HandleControllerCheck();
    void QueueReply(std::vector<std::uint8_t> reply);

    bool open_ = false;
    std::map<int, SimAmplifier> amplifiers_;
    std::vector<std::uint8_t> controllerMemory_;  // empty: no controller on the bus
    std::deque<std::vector<std::uint8_t>> replies_;
};

}  // namespace orvan
