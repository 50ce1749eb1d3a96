#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvan {

// What can go wrong on a simulated link, so that the program can be watched under a bad
// cable, a damaged device or a pulled plug. Faults that hit replies are chosen reply by
// reply from a seeded generator: the same plan on the same traffic always hits the same
// replies, so a run that went wrong can be run again exactly.
struct FaultPlan {
    static constexpr std::uint32_t kDefaultSeed = 1;

    // Fractions of the replies (0..1, together at most 1) that are lost, that arrive with
    // altered bytes (a flipped byte or a broken 0xAA mark), that arrive with the wrong
    // length (cut short or with stray bytes after them), and that arrive late: held back
    // past the read they answer (which gets nothing, as on a timeout) and handed whole to
    // the next read instead. Each reply suffers at most one.
    double drop = 0.0;
    double corrupt = 0.0;
    double wrongLength = 0.0;
    double late = 0.0;
    // The cable comes out once this many frames are written: those frames reach the
    // devices, every later transfer finds the link gone.
    std::optional<std::size_t> unplugAfter;
    // The remote controller hears nothing and never answers; the amplifiers are unaffected.
    bool remoteSilent = false;
    std::uint32_t seed = kDefaultSeed;

    // True when the plan changes anything at all.
    bool Any() const {
        return drop > 0.0 || corrupt > 0.0 || wrongLength > 0.0 || late > 0.0 ||
               unplugAfter.has_value() || remoteSilent;
    }

    friend bool operator==(const FaultPlan&, const FaultPlan&) = default;
};

// The outcome of reading a fault list: the plan, or why the text is not one.
struct ParsedFaultList {
    std::optional<FaultPlan> plan;
    std::string error;  // one line, empty on success
};

// Reads a fault list: comma-separated items, each at most once, in any order:
//   drop=F        lose a fraction F of the replies
//   corrupt=F     alter a fraction F of the replies
//   length=F      give a fraction F of the replies the wrong length (also spelt short=F)
//   late=F        hold a fraction F of the replies back past their read, for the next one
//   unplug=N      pull the plug after N frames written (N = 0: before the first)
//   remote-silent the remote controller never answers
//   seed=S        seed of the fault generator (default 1)
// or the single word `none` for a plan without faults.
// F is a plain decimal from 0 to 1 (`0.2`, `.05`, `1`); the four fractions together may
// not exceed 1. N and S are plain unsigned numbers of at most nine digits. Words are not
// case-sensitive and blanks around items and around `=` are allowed. Refused with a
// one-line reason: an empty list or item, an unknown word, a missing or malformed value,
// a value out of range, a value given to `remote-silent`, an item given twice, and `none`
// combined with other items.
ParsedFaultList ParseFaultList(std::string_view text);

// The plan written back as a fault list ParseFaultList reads to the same plan; items
// that are off are left out, the seed only when it is not the default. "none" for a plan
// without faults.
std::string FormatFaultList(const FaultPlan& plan);

}  // namespace orvan
