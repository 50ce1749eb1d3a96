#include "link/tracing_transport.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orvan {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Upper-case only: the trace is compared as text, so one spelling per byte.
std::optional<std::uint8_t> HexValue(char c) {
    if (IsDigit(c)) {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

// "<digits>.<three digits>"
std::optional<double> ParseMillis(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || text.size() - dot - 1 != 3) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != dot && !IsDigit(text[i])) {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "XX XX ... XX", at least one byte.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    // Every byte takes two characters plus a separating space: 3n - 1 in all.
    if (text.size() < 2 || (text.size() + 1) % 3 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const auto high = HexValue(text[i]);
        const auto low = HexValue(text[i + 1]);
        if (!high || !low || (i + 2 < text.size() && text[i + 2] != ' ')) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

}  // namespace

std::string FormatTraceLine(const TraceLine& line) {
    // to_chars does not depend on the locale, so the decimal mark is always '.'.
    // Room for any double: the reader takes any number of digits, and the largest finite
    // time has 309 of them before the point. A shorter buffer would make to_chars fail and
    // leave the text undefined.
    char millis[320];
    const double ms = std::isfinite(line.ms) && line.ms > 0.0 ? line.ms : 0.0;
    const auto result =
        std::to_chars(millis, millis + sizeof millis, ms, std::chars_format::fixed, 3);
    std::string text(millis, result.ptr);
    text += ' ';
    text += line.dir;
    if (line.empty || line.bytes.empty()) {
        text += " -";
        return text;
    }
    for (const std::uint8_t byte : line.bytes) {
        text += ' ';
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0x0F];
    }
    return text;
}

bool IsTraceComment(std::string_view text) {
    return !text.empty() && text.front() == '#';
}

std::optional<TraceLine> ParseTraceLine(std::string_view text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || text.size() < space + 4 || text[space + 2] != ' ') {
        return std::nullopt;
    }
    const auto ms = ParseMillis(text.substr(0, space));
    const char dir = text[space + 1];
    if (!ms || (dir != 'W' && dir != 'R')) {
        return std::nullopt;
    }
    TraceLine line;
    line.ms = *ms;
    line.dir = dir;
    const std::string_view rest = text.substr(space + 3);
    if (rest == "-") {
        // Only a read can come back with nothing; a write always has its bytes.
        if (dir != 'R') {
            return std::nullopt;
        }
        line.empty = true;
        return line;
    }
    auto bytes = ParseHexBytes(rest);
    if (!bytes) {
        return std::nullopt;
    }
    line.bytes = std::move(*bytes);
    return line;
}

std::optional<std::vector<TraceLine>> ParseTrace(std::string_view text) {
    std::vector<TraceLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;  // the last line was cut off before its line end
        }
        const std::string_view one = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (IsTraceComment(one)) {
            continue;
        }
        auto line = ParseTraceLine(one);
        if (!line) {
            return std::nullopt;
        }
        lines.push_back(std::move(*line));
    }
    return lines;
}

TracingTransport::TracingTransport(Transport& inner, Clock& clock, std::ostream& out)
    : inner_(inner), clock_(clock), out_(&out), origin_(clock.Now()) {}

std::unique_ptr<TracingTransport> TracingTransport::ToFile(Transport& inner, Clock& clock,
                                                           const std::string& path) {
    auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!file->is_open()) {
        return nullptr;
    }
    auto tracer = std::make_unique<TracingTransport>(inner, clock, *file);
    tracer->file_ = std::move(file);
    return tracer;
}

bool TracingTransport::Open() {
    const bool open = inner_.Open();
    // Times count from the moment the link is up, so traces of two runs line up.
    origin_ = clock_.Now();
    return open;
}

std::size_t TracingTransport::Write(std::span<const std::uint8_t> bytes) {
    const double ms = Elapsed();
    const std::size_t written = inner_.Write(bytes);
    if (bytes.empty()) {
        // The trace has no form for a write of nothing; keep it readable and still
        // show that the call happened.
        Comment("write of no bytes");
    } else {
        Emit(FormatTraceLine({ms, 'W', {bytes.begin(), bytes.end()}, false}));
    }
    return written;
}

std::size_t TracingTransport::Read(std::span<std::uint8_t> buffer) {
    const double ms = Elapsed();
    // A transport that reports more than the buffer holds must not make us read past it.
    const std::size_t length = std::min(inner_.Read(buffer), buffer.size());
    const auto reply = buffer.first(length);
    Emit(FormatTraceLine({ms, 'R', {reply.begin(), reply.end()}, length == 0}));
    return length;
}

void TracingTransport::Close() {
    inner_.Close();
}

void TracingTransport::Comment(std::string_view text) {
    do {
        const std::size_t end = text.find('\n');
        const std::string_view one = text.substr(0, end);
        Emit(one.empty() ? std::string("#") : "# " + std::string(one));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    } while (!text.empty());
}

void TracingTransport::Emit(const std::string& line) {
    if (ended_) {
        return;
    }
    // The trace is a bystander: whatever errno the link's own call left stays for its caller.
    const int linkErrno = errno;
    errno = 0;
    *out_ << line << '\n';
    out_->flush();
    CheckStream();
    errno = linkErrno;
}

void TracingTransport::EndTrace() {
    if (ended_) {
        return;
    }
    ended_ = true;
    errno = 0;
    out_->flush();
    if (file_) {
        // Some file systems only report a failed write when the file is closed.
        file_->close();
    }
    CheckStream();
}

void TracingTransport::CheckStream() {
    if (failed_ || !out_->fail()) {
        return;
    }
    failed_ = true;
    // The stream keeps no reason of its own; errno is the system's, when it set one.
    if (errno != 0) {
        failure_ = std::strerror(errno);
    }
}

double TracingTransport::Elapsed() {
    return clock_.Now() - origin_;
}

}  // namespace orvan
