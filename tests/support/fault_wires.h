#pragma once

// Transports that sit between the simulated bus and the program and spoil chosen
// replies, as a bad cable or a damaged amplifier would. The devices behind them still
// receive every frame.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "link/transport.h"
#include "sim/simulated_bus.h"

namespace orvan::testing {

// Loses or alters chosen replies of presence queries and register reads.
class FaultyWire : public Transport {
  public:
    explicit FaultyWire(Transport& inner) : inner_(inner) {}

    // The next `count` presence replies of the amplifier at `address` never arrive.
    void LosePresenceReplies(int address, int count) { lostPresence_[address] = count; }
    // Every reply to a read of this register (sub-code 0x13 or 0x23) is lost.
    void LoseReadReplies(std::uint8_t subCode, int reg) { lostReads_.insert({subCode, reg}); }
    // The amplifier at `address` reports this identity high byte (channel pairs).
    void ReportHighByte(int address, std::uint8_t highByte) { highBytes_[address] = highByte; }
    // The amplifier at `address` reports this identity low byte (kind and nibble).
    void ReportLowByte(int address, std::uint8_t lowByte) { lowBytes_[address] = lowByte; }
    // The `n`-th presence reply (counting from 1) misses its read, which gets nothing, and
    // is handed to the next read, as a slow amplifier's late reply waits in the interface.
    void DelayPresenceReply(int n) {
        delayedPresence_ = n;
        presenceReplies_ = 0;
        held_.clear();
    }

    bool Open() override { return inner_.Open(); }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        const std::size_t written = inner_.Write(bytes);
        if (bytes.size() != 9) {
            return written;
        }
        if (bytes[1] == 0x01) {
            queried_ = bytes[3];
            const auto lost = lostPresence_.find(queried_);
            if (lost != lostPresence_.end() && lost->second > 0) {
                --lost->second;
                Swallow();
            }
        } else if (bytes[1] == 0x03 && lostReads_.contains({bytes[2], bytes[4]})) {
            Swallow();
        }
        return written;
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        if (!held_.empty()) {
            const std::size_t length = std::min(held_.size(), buffer.size());
            std::copy_n(held_.begin(), length, buffer.begin());
            held_.clear();
            return length;
        }
        const std::size_t length = inner_.Read(buffer);
        if (length == 5 && buffer[1] == 0x01 && ++presenceReplies_ == delayedPresence_) {
            held_.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
            return 0;
        }
        if (length == 5 && buffer[1] == 0x01) {
            const auto lowByte = lowBytes_.find(queried_);
            if (lowByte != lowBytes_.end()) {
                buffer[2] = lowByte->second;
            }
            const auto highByte = highBytes_.find(queried_);
            if (highByte != highBytes_.end()) {
                buffer[3] = highByte->second;
            }
        }
        return length;
    }
    void Close() override { inner_.Close(); }

  private:
    void Swallow() {
        std::array<std::uint8_t, 64> scratch{};
        inner_.Read(scratch);
    }

    Transport& inner_;
    int queried_ = 0;
    std::map<int, int> lostPresence_;
    std::set<std::pair<int, int>> lostReads_;
    std::map<int, std::uint8_t> lowBytes_;
    std::map<int, std::uint8_t> highBytes_;
    int delayedPresence_ = 0;
    int presenceReplies_ = 0;
    std::vector<std::uint8_t> held_;
};

// Everything passes through, but once `good` controller memory reads have been answered,
// every later read reply comes back one byte too long, as a garbled transfer does.
class GarblingWire : public Transport {
  public:
    explicit GarblingWire(SimulatedBus& bus) : bus_(bus) {}
    // Garbles every memory read reply after the next `good` ones; -1 garbles none.
    void GarbleReadsAfter(int good) {
        goodReads_ = good;
        readsSeen_ = 0;
    }

    bool Open() override { return bus_.Open(); }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        lastWasMemoryRead_ = bytes.size() == 9 && bytes[1] == 0x05;
        return bus_.Write(bytes);
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        std::size_t length = bus_.Read(buffer);
        // Only the reply to the request is garbled. The link follows a failed read with
        // drain reads until one gets nothing; a lost or mis-sized reply leaves nothing
        // behind it, so those reads get what the bus has, which is nothing. Garbling them
        // too would hand the drain a stray byte each time and keep it reading to its limit.
        if (std::exchange(lastWasMemoryRead_, false)) {
            const bool garble = goodReads_ >= 0 && readsSeen_ >= goodReads_;
            ++readsSeen_;
            if (garble && length < buffer.size()) {
                buffer[length++] = 0x00;
            }
        }
        return length;
    }
    void Close() override { bus_.Close(); }

  private:
    SimulatedBus& bus_;
    bool lastWasMemoryRead_ = false;
    int goodReads_ = -1;
    int readsSeen_ = 0;
};

}  // namespace orvan::testing
