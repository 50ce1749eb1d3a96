// Replies from the link: whatever comes back from the devices -- cut short, too long,
// damaged marks, nonsense, a pulled plug -- discovery and read-back of every amplifier must
// get through with a defined model and a trace that reads back as what went over the wire.
//
// The input is the stream of replies: each read takes one control byte, then that many
// reply bytes. A control byte of 0xFF pulls the plug; one beyond the receive buffer makes
// the transport claim more than it was given room for. When the input runs out every
// further read gets nothing.
#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "link/command_frame.h"
#include "link/device_link.h"
#include "link/discovery.h"
#include "link/operation_ui.h"
#include "link/tracing_transport.h"
#include "link/virtual_clock.h"
#include "model/amp_model.h"

namespace {

using orvan::fuzz::Check;

constexpr std::uint8_t kUnplug = 0xFF;
// Control bytes above the receive length (64) up to this claim an overlong reply.
constexpr std::size_t kLongestClaim = orvan::kReceiveLength + 8;

class ReplyStream : public orvan::Transport {
  public:
    ReplyStream(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

    bool Open() override { return true; }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        ++writes;
        return lost_ ? 0 : bytes.size();
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        if (lost_ || rest_.empty()) {
            replies.emplace_back();
            return 0;
        }
        const std::uint8_t control = rest_.front();
        rest_ = rest_.subspan(1);
        if (control == kUnplug) {
            lost_ = true;
            replies.emplace_back();
            return 0;
        }
        const std::size_t claim = control % (kLongestClaim + 1);
        const std::size_t given = std::min({claim, buffer.size(), rest_.size()});
        std::copy_n(rest_.begin(), given, buffer.begin());
        rest_ = rest_.subspan(given);
        // Claiming more than the buffer holds is the fault the link must survive; the
        // caller then sees the whole buffer as the reply.
        const std::size_t length = claim > buffer.size() ? claim : given;
        const auto seen = buffer.first(std::min(length, buffer.size()));
        replies.emplace_back(seen.begin(), seen.end());
        return length;
    }
    void Close() override {}
    bool LinkLost() const override { return lost_; }

    std::size_t writes = 0;
    std::vector<std::vector<std::uint8_t>> replies;  // what each read put in the buffer

  private:
    std::span<const std::uint8_t> rest_;
    bool lost_ = false;
};

// The pure reply checks on raw bytes: what they accept decodes to the bytes it came from.
void CheckReplyParsers(std::span<const std::uint8_t> reply) {
    if (const auto word = orvan::ParseRegisterReply(reply)) {
        Check(reply.size() == 6 && reply[0] == orvan::kFrameMark, "register reply shape");
        Check(*word <= 0xFFFFFF && (*word & 0xFF) == reply[2] && (*word >> 8 & 0xFF) == reply[3] &&
                  (*word >> 16) == reply[4],
              "a register reply decodes to its value bytes");
    }
    for (std::size_t expected = 0; expected <= 8; ++expected) {
        if (const auto identity = orvan::ParsePresenceReply(reply, expected)) {
            Check(reply.size() == expected && expected >= 4 && reply[1] == 0x01,
                  "presence reply shape");
            Check((*identity & 0xFF) == reply[2] && (*identity >> 8) == reply[3],
                  "a presence reply decodes to its identity bytes");
        }
    }
    if (const auto byte = orvan::ParseControllerReadReply(reply)) {
        Check(reply.size() == 5 && *byte == (reply[2] << 8 | reply[3]), "controller read reply");
    }
    if (orvan::IsControllerPresenceReply(reply)) {
        const std::array<std::uint8_t, 4> check = {0xAA, 0x06, 0x01, 0xAA};
        Check(std::equal(reply.begin(), reply.end(), check.begin(), check.end()),
              "controller presence reply is exactly AA 06 01 AA");
    }
}

void CheckTrace(const std::string& text, const ReplyStream& stream) {
    const auto trace = orvan::ParseTrace(text);
    Check(trace.has_value(), "the trace of any traffic reads back");
    std::size_t writes = 0;
    std::size_t reads = 0;
    double last = 0.0;
    for (const orvan::TraceLine& line : *trace) {
        Check(line.ms >= last, "trace times never run backwards");
        last = line.ms;
        if (line.dir == 'W') {
            Check(line.bytes.size() == orvan::kFrameLength, "every write is one frame");
            ++writes;
            continue;
        }
        Check(reads < stream.replies.size(), "no more reads traced than made");
        Check(line.bytes == stream.replies[reads], "a traced read shows the bytes received");
        ++reads;
    }
    Check(writes == stream.writes && reads == stream.replies.size(), "every transfer traced");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckReplyParsers({data, std::min<std::size_t>(size, 8)});

    ReplyStream stream(data, size);
    orvan::VirtualClock clock;
    std::ostringstream traceText;
    orvan::TracingTransport tracer(stream, clock, traceText);
    orvan::AmpModel model;
    orvan::DeviceLink link(model, tracer, clock);
    link.OpenLink();
    orvan::SilentStatusWindow status;
    orvan::Discover(link, status);

    Check(model.CurrentAddress <= orvan::kAddressCount, "current address is 0..10");
    Check(model.AddressMask < (1u << 15), "address mask holds nibbles 1..15 only");
    for (const auto& reply : stream.replies) {
        Check(reply.size() <= orvan::kReceiveLength, "no reply overruns the receive buffer");
    }
    CheckTrace(traceText.str(), stream);
    return 0;
}
