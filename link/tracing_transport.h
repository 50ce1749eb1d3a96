#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/clock.h"
#include "link/transport.h"

namespace orvan {

// One transfer line of a wire trace:
//   "<ms> W <hex bytes>"  bytes written to the device
//   "<ms> R <hex bytes>"  a reply read from the device
//   "<ms> R -"            a read that returned nothing
// <ms> has exactly three decimals; bytes are two upper-case hex digits separated by
// single spaces. Lines starting with '#' are comments.
struct TraceLine {
    double ms = 0.0;
    char dir = 'W';  // 'W' or 'R'
    std::vector<std::uint8_t> bytes;
    bool empty = false;  // "R -": the read returned nothing (bytes is then empty)

    friend bool operator==(const TraceLine&, const TraceLine&) = default;
};

// The text of a transfer line, without the line end. A line with no bytes is written
// as "-"; only reads produce such lines (TracingTransport never writes "W -").
std::string FormatTraceLine(const TraceLine& line);

// Reads one transfer line strictly: stray or doubled spaces, lower-case hex, other than
// three decimals, "W -" or a line end are all refused. Comments and anything
// malformed give nullopt; IsTraceComment tells the two apart.
std::optional<TraceLine> ParseTraceLine(std::string_view text);

// True for a comment line (first character '#').
bool IsTraceComment(std::string_view text);

// Reads a whole trace: the transfer lines in order, comments skipped. A final line end
// is allowed; any other line that is not a transfer line makes the whole trace nullopt.
std::optional<std::vector<TraceLine>> ParseTrace(std::string_view text);

// A Transport that passes every call through to another one and writes each transfer
// as a trace line. Each line is flushed at once so that a crash still leaves the
// trace up to the last transfer. Times are taken from the clock the program runs on
// at the start of each call, counted from the moment the link was opened.
//
// A trace that cannot be written (a full disk) never stops the link: every call still
// goes through, and the first failure is kept for the front end to tell at the end, so a
// run never passes for traced when its trace is cut short.
class TracingTransport : public Transport {
  public:
    // Writes to `out`; `inner`, `clock` and `out` must outlive this object.
    TracingTransport(Transport& inner, Clock& clock, std::ostream& out);

    // Writes to a new file at `path` (truncated); nullptr when it cannot be created.
    static std::unique_ptr<TracingTransport> ToFile(Transport& inner, Clock& clock,
                                                    const std::string& path);

    bool Open() override;
    std::size_t Write(std::span<const std::uint8_t> bytes) override;
    std::size_t Read(std::span<std::uint8_t> buffer) override;
    void Close() override;
    OpenError LastOpenError() const override { return inner_.LastOpenError(); }
    std::string LastOpenErrorText() const override { return inner_.LastOpenErrorText(); }
    bool LinkLost() const override { return inner_.LinkLost(); }

    // Adds "# <text>"; each line of a multi-line text becomes its own comment line, so
    // a comment can never be mistaken for a transfer.
    void Comment(std::string_view text);

    // Flushes the trace and, when this object opened the file, closes it: a full disk may
    // only show when the last bytes go out. Nothing is traced after this. Later calls do
    // nothing.
    void EndTrace();

    // Whether a line, a flush or the close failed.
    bool WriteFailed() const { return failed_; }
    // Why the first failure happened, as the system says it ("No space left on device");
    // empty when nothing failed or the stream did not say.
    const std::string& WriteFailure() const { return failure_; }

  private:
    void Emit(const std::string& line);
    // Notes the first failure of the stream, with errno as the write, flush or close
    // left it (cleared before each).
    void CheckStream();
    double Elapsed();

    Transport& inner_;
    Clock& clock_;
    std::unique_ptr<std::ofstream> file_;  // set only by ToFile
    std::ostream* out_;
    double origin_;
    bool ended_ = false;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace orvan
