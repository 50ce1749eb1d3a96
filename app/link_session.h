#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/link_options.h"
#include "link/clock.h"
#include "link/device_link.h"
#include "link/operation_ui.h"
#include "link/transport.h"
#include "model/amp_model.h"
#include "sim/car_model.h"

namespace orvan {

class FaultyBus;
class SimulatedBus;
class TracingTransport;
class UsbTransport;

// Everything a front end needs to talk to the amplifiers, built from the link options:
//
//   DeviceLink -> [TracingTransport to the trace file] -> [FaultyBus] -> SimulatedBus
//   DeviceLink -> [TracingTransport to the trace file] -> UsbTransport
//
// with the clock the program runs on (a virtual one under --virtual-time, else the one the
// front end passes, else a steady clock) and the amplifier model. A simulated bus is built
// from the device list, or taken from the --sim-state file when that exists, and written
// back to that file by Finish(); the car it plays into is read from --sim-car.
class LinkSession {
  public:
    struct Created;
    // Makes a transport of the caller's to sit between the devices (with their faults) and
    // the trace: it is handed the transport below it, and the session keeps it. Tests put
    // a wire there that loses chosen frames on their way.
    using WireDecorator = std::function<std::unique_ptr<Transport>(Transport& below)>;

    // Builds the session. Fails with a one-line reason when the options do not fit
    // together, the state file cannot be read or holds other devices than the list, the car
    // file cannot be read, or the trace file cannot be created. `realClock`, when given, must
    // outlive the session; it is used unless virtual time was asked for.
    static Created Create(const LinkOptions& options, Clock* realClock = nullptr,
                          const WireDecorator& decorate = {});

    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // The program's start: every record at factory values, the panel's start values in
    // the working set, the link opened, the amplifiers discovered and read back, and the
    // current amplifier's record loaded into the working set. Returns whether the link is
    // open. Nothing is printed: a link that did not open is told by the caller, from
    // OpenFailureText(), if it wants to.
    bool StartUp(StatusWindow& status);

    // The two halves of StartUp, for callers that stop when there is no device: the model
    // at its start values and the link opened (returns whether it is open) ...
    // Called again while the program runs (the window's "Find amplifiers again"), it
    // closes the link first and opens it anew; a simulated unplug (--sim-faults) is then
    // over: the simulated cable is plugged back in, as the installer would.
    bool ResetAndOpen();
    // ... then discovery and the current amplifier loaded into the working set.
    void DiscoverAmplifiers(StatusWindow& status);

    // What failed or was not done during the last discovery (see DiscoveryResult).
    const LinkFailures& DiscoveryFailures() const { return discovery_; }

    // Why the link could not be opened, as one line; empty while it is open.
    std::string OpenFailureText() const;
    OpenError OpenFailure() const;

    // Why the link went away while the program ran, as one line ("the CH375 USB interface
    // was disconnected; working without amplifiers"): given the first time it is asked
    // after the loss, nothing after that, nor while the link has not been lost. The front
    // end prints it; asking wherever it may tell the user still says it exactly once. An
    // unplug injected with --sim-faults gives nothing here: StruckFaults() names it.
    std::optional<std::string> TakeLinkLossReport();

    // Watching for the USB interface to be plugged in while the link is not open (libusb's
    // hot-plug, where the platform has it). Returns whether it is watched; never on the
    // simulated bus, which has no plug of its own.
    bool WatchForPlugIn();
    // True once after the interface was plugged in since the last call, while it is
    // watched. Looks without waiting; the window asks from its timer.
    bool TakePlugIn();

    // Addresses whose amplifier answered discovery.
    int AmplifierCount() const;

    // Adds a comment line to the wire trace (nothing without a trace).
    void Comment(std::string_view text);

    // Closes the link, ends the wire trace and writes the simulated devices back to the
    // --sim-state file. Returns, in one line, why the state or the trace could not be
    // written ("--trace /dev/full: the trace could not be written (No space left on
    // device)"), or nothing. Later calls do nothing.
    std::optional<std::string> Finish();

    bool Simulated() const { return bus_ != nullptr; }
    AmpModel& Model() { return model_; }
    DeviceLink& Link() { return *link_; }
    Clock& Time() { return *clock_; }
    // The simulated bus, or null on the USB link.
    SimulatedBus* Bus() { return bus_.get(); }
    // The car the simulated amplifiers play into: the --sim-car file's, else the built-in one.
    const CarModel& Car() const;
    // The injected faults (--sim-faults), or null when none were asked for.
    const FaultyBus* Faults() const { return faults_.get(); }
    // One line naming the injected faults that struck so far; empty when none did (or
    // none were asked for).
    std::string StruckFaults() const;

  private:
    LinkSession() = default;
    std::optional<std::string> BuildSimulatedBus(const LinkOptions& options);

    std::unique_ptr<SimulatedBus> bus_;
    std::unique_ptr<FaultyBus> faults_;
    std::unique_ptr<UsbTransport> usb_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_ = nullptr;
    std::unique_ptr<Transport> decorated_;
    std::unique_ptr<TracingTransport> tracer_;
    std::string tracePath_;
    Transport* wire_ = nullptr;  // the top of the transport stack
    AmpModel model_;
    std::unique_ptr<DeviceLink> link_;
    std::optional<std::string> simStatePath_;
    std::optional<CarModel> car_;  // --sim-car
    LinkFailures discovery_;
    bool finished_ = false;
    bool lossReported_ = false;  // TakeLinkLossReport gave the loss of the link now closed
};

// The outcome of LinkSession::Create: the session, or why there is none.
struct LinkSession::Created {
    std::unique_ptr<LinkSession> session;
    std::string error;  // one line, empty on success
};

}  // namespace orvan
