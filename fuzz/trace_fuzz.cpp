// Wire traces as written by --trace and read back by the tools and tests: the reader is
// strict, and a line it accepts, written again, reads to the same transfer and is then
// written the same way every time.
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "link/tracing_transport.h"

namespace {

using orvan::TraceLine;
using orvan::fuzz::Check;

// Takes one line without its line end. A refused line only has to pass the comment check; an
// accepted one goes through a full round trip.
void CheckLine(std::string_view text) {
    const std::optional<TraceLine> line = orvan::ParseTraceLine(text);
    if (orvan::IsTraceComment(text)) {
        Check(!line.has_value(), "a comment is never a transfer");
    }
    if (!line) {
        return;
    }
    Check(line->dir == 'W' || line->dir == 'R', "a transfer is a write or a read");
    Check(line->empty == line->bytes.empty(), "\"-\" and only \"-\" means no bytes");
    Check(!line->empty || line->dir == 'R', "only a read comes back empty");
    Check(line->ms >= 0.0, "times are not negative");
    const std::string written = orvan::FormatTraceLine(*line);
    const std::optional<TraceLine> again = orvan::ParseTraceLine(written);
    // The parsed transfers are compared, not the texts, because an accepted line may be spelled
    // differently from the way it is written. From the first rewrite on, the text itself must stay
    // the same.
    Check(again.has_value() && *again == *line, "a written line reads back");
    Check(orvan::FormatTraceLine(*again) == written, "writing is stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = orvan::fuzz::AsText(data, size);
    std::size_t start = 0;
    std::size_t lineCount = 0;
    while (start < text.size()) {
        // A last line without a line end runs to the end of the text, and start then passes the
        // size and ends the loop. Both "a\nb" and "a\nb\n" count as two lines.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        CheckLine(text.substr(start, end - start));
        start = end + 1;
        ++lineCount;
    }

    const std::optional<std::vector<TraceLine>> trace = orvan::ParseTrace(text);
    if (!trace) {
        return 0;
    }
    Check(text.empty() || text.back() == '\n', "a whole trace ends with its line end");
    // Fewer is fine, since comment lines give no transfer.
    Check(trace->size() <= lineCount, "no more transfers than lines");
    std::string rewritten;
    for (const TraceLine& line : *trace) {
        // Comments are not carried over, so only the transfers can be compared with the first
        // reading.
        rewritten += orvan::FormatTraceLine(line) + "\n";
    }
    const std::optional<std::vector<TraceLine>> again = orvan::ParseTrace(rewritten);
    Check(again.has_value() && *again == *trace, "a rewritten trace reads back");
    return 0;
}
