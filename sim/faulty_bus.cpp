#include "sim/faulty_bus.h"

#include <algorithm>

namespace orvan {

namespace {

constexpr std::uint8_t kMark = 0xAA;
// Byte 1 of the frames only the remote controller listens to: memory write, memory read,
// presence check.
constexpr std::uint8_t kFirstControllerCommand = 4;
constexpr std::uint8_t kLastControllerCommand = 6;
// A lengthened reply carries at most this many stray bytes.
constexpr std::size_t kMaxStrayBytes = 3;
// Keeps the detail stream apart from the fate stream of the same seed.
constexpr std::uint64_t kDetailStreamSalt = 0x5DEECE66DULL;
constexpr const char* kUnpluggedText = "the simulated link was unplugged";

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::uint64_t FaultyBus::Generator::Next() {
    // splitmix64: tiny, fast, and the same numbers on every platform.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double FaultyBus::Generator::Unit() {
    return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

std::size_t FaultyBus::Generator::Between(std::size_t low, std::size_t high) {
    return low + static_cast<std::size_t>(Next() % (high - low + 1));
}

std::string DescribeFaults(const FaultCounts& counts) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += text.empty() ? part : "; " + part;
    };
    if (counts.unplugged) {
        add("link unplugged after " + Count(counts.framesWritten, "frame", "frames"));
    }
    if (counts.dropped > 0) {
        add(std::to_string(counts.dropped) + " of " + Count(counts.replies, "reply", "replies") +
            " lost");
    }
    if (counts.corrupted > 0) {
        add(std::to_string(counts.corrupted) + " of " + Count(counts.replies, "reply", "replies") +
            " altered");
    }
    if (counts.wrongLength > 0) {
        add(std::to_string(counts.wrongLength) + " of " +
            Count(counts.replies, "reply", "replies") + " of the wrong length");
    }
    if (counts.late > 0) {
        add(std::to_string(counts.late) + " of " + Count(counts.replies, "reply", "replies") +
            " late");
    }
    if (counts.silenced > 0) {
        add("remote controller silent (" + Count(counts.silenced, "frame", "frames") +
            " unanswered)");
    }
    return text.empty() ? "no fault struck" : text;
}

FaultyBus::FaultyBus(Transport& inner, const FaultPlan& plan)
    : inner_(inner), plan_(plan), fate_(plan.seed), detail_(plan.seed ^ kDetailStreamSalt) {}

bool FaultyBus::Open() {
    return !out_ && inner_.Open();
}

std::size_t FaultyBus::Write(std::span<const std::uint8_t> bytes) {
    if (PlugOut()) {
        ++counts_.refused;
        return 0;
    }
    // After a replug the count stays where the plug came out, which is what it tells.
    if (!replugged_) {
        ++counts_.framesWritten;
    }
    if (plan_.remoteSilent && IsControllerFrame(bytes)) {
        // The interface takes the frame; nobody on the bus picks it up.
        ++counts_.silenced;
        return bytes.size();
    }
    return inner_.Write(bytes);
}

std::size_t FaultyBus::Read(std::span<std::uint8_t> buffer) {
    if (PlugOut()) {
        ++counts_.refused;
        return 0;
    }
    if (held_) {
        // The late reply arrives now, before anything said after it.
        const std::size_t length = std::min(held_->size(), buffer.size());
        std::copy_n(held_->begin(), length, buffer.begin());
        held_.reset();
        return length;
    }
    const std::size_t length = std::min(inner_.Read(buffer), buffer.size());
    if (length == 0) {
        return 0;
    }
    ++counts_.replies;
    // One draw per reply decides its fate; the three fractions share [0, 1).
    const double draw = fate_.Unit();
    if (draw < plan_.drop) {
        ++counts_.dropped;
        return 0;
    }
    if (draw < plan_.drop + plan_.corrupt) {
        ++counts_.corrupted;
        Corrupt(buffer.first(length));
        return length;
    }
    if (draw < plan_.drop + plan_.corrupt + plan_.wrongLength) {
        ++counts_.wrongLength;
        return MisLength(buffer, length);
    }
    if (draw < plan_.drop + plan_.corrupt + plan_.wrongLength + plan_.late) {
        ++counts_.late;
        held_.emplace(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        return 0;
    }
    return length;
}

void FaultyBus::Close() {
    // Like the devices' own unread replies, one still on its way is gone with the link.
    held_.reset();
    inner_.Close();
}

OpenError FaultyBus::LastOpenError() const {
    return out_ ? OpenError::NoDevice : inner_.LastOpenError();
}

std::string FaultyBus::LastOpenErrorText() const {
    return out_ ? kUnpluggedText : inner_.LastOpenErrorText();
}

bool FaultyBus::PlugOut() {
    if (!out_ && !replugged_ && plan_.unplugAfter && counts_.framesWritten >= *plan_.unplugAfter) {
        out_ = true;
        counts_.unplugged = true;
    }
    return out_;
}

void FaultyBus::Replug() {
    if (out_) {
        out_ = false;
        replugged_ = true;
    }
}

bool FaultyBus::IsControllerFrame(std::span<const std::uint8_t> bytes) const {
    return bytes.size() >= 2 && bytes[1] >= kFirstControllerCommand &&
           bytes[1] <= kLastControllerCommand;
}

// Either the leading mark is broken, which every reply check refuses, or one byte anywhere
// has bits flipped, which may leave a reply that still looks valid but says something else:
// both happen on a bad line.
void FaultyBus::Corrupt(std::span<std::uint8_t> reply) {
    const auto flip = static_cast<std::uint8_t>(detail_.Between(1, 0xFF));
    const bool breakMark = reply.front() == kMark && detail_.Next() % 2 == 0;
    const std::size_t at = breakMark ? 0 : detail_.Between(0, reply.size() - 1);
    reply[at] ^= flip;
}

// Cut short to 1 .. length - 1 bytes, or lengthened by up to three stray bytes where the
// buffer has room; a one-byte reply in a full buffer can only be lost.
std::size_t FaultyBus::MisLength(std::span<std::uint8_t> buffer, std::size_t length) {
    const bool canCut = length > 1;
    const bool canGrow = length < buffer.size();
    if (canCut && (!canGrow || detail_.Next() % 2 == 0)) {
        return detail_.Between(1, length - 1);
    }
    if (!canGrow) {
        return 0;
    }
    const std::size_t grown = std::min(buffer.size(), length + detail_.Between(1, kMaxStrayBytes));
    for (std::size_t i = length; i < grown; ++i) {
        buffer[i] = static_cast<std::uint8_t>(detail_.Next());
    }
    return grown;
}

}  // namespace orvan
