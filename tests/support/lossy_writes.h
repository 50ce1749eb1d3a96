#pragma once

// A transport between the simulated bus and the program that loses chosen register
// writes on their way, as a bad cable or a damaged amplifier would: the interface takes
// every frame whole, so the program cannot tell, and the amplifier never hears it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>

#include "link/register_map.h"
#include "link/transport.h"

namespace orvan::testing {

class LossyWrites : public Transport {
  public:
    explicit LossyWrites(Transport& inner) : inner_(inner) {}

    // The n-th register write from now on (1 = the next; a frame and its repeat right
    // after it are one write) is lost, both of its frames.
    void LoseWrite(std::size_t n) { lose_.insert(seen_ + n); }
    // The amplifier with this address nibble ignores every write to this register of
    // that processor (Main or ChannelFive) and keeps what it held; a frame meant for both
    // processors still reaches the other one.
    void IgnoreRegister(int nibble, reg::Register where) {
        ignored_.insert({nibble, where.processor, where.number});
    }
    // Register write frames that did not reach the bus whole.
    std::size_t FramesLost() const { return framesLost_; }

    bool Open() override { return inner_.Open(); }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        const bool registerWrite = bytes.size() == kFrame && bytes[1] == 0x02;
        if (!registerWrite) {
            last_.reset();
            return inner_.Write(bytes);
        }
        Frame frame{};
        std::copy(bytes.begin(), bytes.end(), frame.begin());
        if (last_ != frame) {
            ++seen_;
        }
        last_ = frame;
        if (lose_.contains(seen_)) {
            ++framesLost_;
            return bytes.size();
        }
        return inner_.Write(WithoutIgnored(frame));
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_.Read(buffer); }
    void Close() override { inner_.Close(); }
    OpenError LastOpenError() const override { return inner_.LastOpenError(); }
    std::string LastOpenErrorText() const override { return inner_.LastOpenErrorText(); }
    bool LinkLost() const override { return inner_.LinkLost(); }

  private:
    static constexpr std::size_t kFrame = 9;
    static constexpr std::uint8_t kMainBit = 0x10;
    static constexpr std::uint8_t kChannelFiveBit = 0x20;
    using Frame = std::array<std::uint8_t, kFrame>;

    bool Ignored(int nibble, reg::Processor processor, int number) const {
        return ignored_.contains({nibble, processor, number});
    }

    // The frame with the processors that ignore its register taken out of its sub-code;
    // one meant for no processor any more is a frame nobody on the bus takes.
    std::span<const std::uint8_t> WithoutIgnored(const Frame& frame) {
        sent_ = frame;
        const int nibble = frame[3];
        const int number = frame[4];
        std::uint8_t processors = frame[2] & 0xF0;
        if ((processors & kMainBit) != 0 && Ignored(nibble, reg::Processor::Main, number)) {
            processors &= static_cast<std::uint8_t>(~kMainBit);
        }
        if ((processors & kChannelFiveBit) != 0 &&
            Ignored(nibble, reg::Processor::ChannelFive, number)) {
            processors &= static_cast<std::uint8_t>(~kChannelFiveBit);
        }
        if (processors != (frame[2] & 0xF0)) {
            ++framesLost_;
        }
        sent_[2] = static_cast<std::uint8_t>(processors | (frame[2] & 0x0F));
        return sent_;
    }

    Transport& inner_;
    std::size_t seen_ = 0;
    std::optional<Frame> last_;
    std::set<std::size_t> lose_;
    std::set<std::tuple<int, reg::Processor, int>> ignored_;
    Frame sent_{};
    std::size_t framesLost_ = 0;
};

}  // namespace orvan::testing
