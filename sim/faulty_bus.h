#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/transport.h"
#include "sim/fault_plan.h"

namespace orvan {

// What a FaultyBus has done so far.
struct FaultCounts {
    std::size_t framesWritten = 0;  // writes that went out before the plug came out
    std::size_t replies = 0;        // replies that came from the devices to a read
    std::size_t dropped = 0;        // … and were lost
    std::size_t corrupted = 0;      // … and arrived with altered bytes
    std::size_t wrongLength = 0;    // … and arrived cut short or lengthened
    std::size_t late = 0;           // … and were held back for the read after theirs
    std::size_t silenced = 0;       // frames to the remote controller it never heard
    std::size_t refused = 0;        // transfers that found the plug out
    bool unplugged = false;

    friend bool operator==(const FaultCounts&, const FaultCounts&) = default;
};

// One line naming the faults that actually struck, e.g.
// "link unplugged after 40 frames; 3 of 57 replies lost"; "no fault struck" when none did.
std::string DescribeFaults(const FaultCounts& counts);

// A Transport between the program and another one (the simulated bus) that injects the
// faults of a plan: replies lost, altered, of the wrong length or late, a remote
// controller that hears nothing, and a plug that comes out. A late reply is what a slow
// device gives: its read ends with nothing, and the very next read gets it whole (in
// place of whatever the devices have said since, which waits its turn). The devices
// behind it still receive every frame written before the plug came out (except the silent
// controller's).
//
// Once the plug is out the link stays gone: every transfer returns 0 at once, LinkLost()
// is true, and a new Open fails with OpenError::NoDevice until Replug puts the cable back
// (the installer plugging it in again); the plug comes out only once a run.
class FaultyBus : public Transport {
  public:
    // `inner` must outlive this object.
    FaultyBus(Transport& inner, const FaultPlan& plan);

    bool Open() override;
    std::size_t Write(std::span<const std::uint8_t> bytes) override;
    std::size_t Read(std::span<std::uint8_t> buffer) override;
    void Close() override;
    OpenError LastOpenError() const override;
    std::string LastOpenErrorText() const override;
    bool LinkLost() const override { return out_; }
    // The cable goes back in after the unplug struck: Open works again and the plan's
    // unplug does not strike a second time. Nothing changes while the plug is in.
    void Replug();

    const FaultPlan& Plan() const { return plan_; }
    const FaultCounts& Counts() const { return counts_; }

  private:
    // A small generator of our own rather than <random>'s distributions, whose results
    // differ between standard libraries: a seed must give the same run everywhere.
    class Generator {
      public:
        explicit Generator(std::uint64_t seed) : state_(seed) {}
        std::uint64_t Next();
        // Uniform in [0, 1).
        double Unit();
        // Uniform in [low, high].
        std::size_t Between(std::size_t low, std::size_t high);

      private:
        std::uint64_t state_;
    };

    // True when the plug is out, also when it comes out at this very transfer.
    bool PlugOut();
    bool IsControllerFrame(std::span<const std::uint8_t> bytes) const;
    void Corrupt(std::span<std::uint8_t> reply);
    std::size_t MisLength(std::span<std::uint8_t> buffer, std::size_t length);

    Transport& inner_;
    FaultPlan plan_;
    FaultCounts counts_;  // counts_.unplugged stays true once it struck, also after Replug
    bool out_ = false;    // the plug is out now
    bool replugged_ = false;
    // A late reply on its way: the next read gets it.
    std::optional<std::vector<std::uint8_t>> held_;
    // Which replies are hit comes from its own stream, so it depends only on the seed and
    // the reply's place in the run, not on how earlier hits were carried out.
    Generator fate_;
    Generator detail_;
};

}  // namespace orvan
