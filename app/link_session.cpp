/*
 * Builds a stack of transports under one DeviceLink, handles the link's start and loss, and shuts
 * it all down in order. Create starts from the USB or simulated bottom and lets wire_ climb: each
 * layer wraps the current wire_ and then becomes it, so the link talks to the top one.
 * ResetAndOpen and DiscoverAmplifiers then fill the model, and Finish closes the link before it
 * saves anything. The session owns the layers, while wire_ and clock_ are plain pointers to one of
 * them, to its own clock or to the caller's.
 */
#include "app/link_session.h"

#include <bit>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/sim_state_file.h"
#include "link/discovery.h"
#include "link/steady_clock.h"
#include "link/tracing_transport.h"
#include "link/usb_transport.h"
#include "link/virtual_clock.h"
#include "model/working_settings.h"
#include "sim/car_file.h"
#include "sim/device_list.h"
#include "sim/fault_plan.h"
#include "sim/faulty_bus.h"
#include "sim/simulated_bus.h"

namespace orvan {
namespace {

SimDeviceList DevicesOf(const SimulatedBus& bus) {
    SimDeviceList devices;
    for (int address : bus.AmplifierAddresses()) {
        devices.amplifiers.push_back({address, bus.AmplifierAt(address)->Kind()});
    }
    devices.remote = bus.HasRemote();
    return devices;
}

// The list as it would be written on the command line: "1=5ch,2=4ch,remote".
std::string DescribeDevices(const SimDeviceList& devices) {
    std::string text;
    for (const SimDeviceEntry& entry : devices.amplifiers) {
        text += (text.empty() ? "" : ",") + std::to_string(entry.address) + "=" +
                std::string(KindName(entry.kind));
    }
    if (devices.remote) {
        text += text.empty() ? "remote" : ",remote";
    }
    return text.empty() ? "no devices" : text;
}

}  // namespace

LinkSession::Created LinkSession::Create(const LinkOptions& options, Clock* realClock,
                                         const WireDecorator& decorate) {
    // The later dereferences of the parsed device and fault lists rely on this check having
    // passed.
    if (auto problem = CheckLinkOptions(options)) {
        return {nullptr, *problem};
    }
    // The constructor is private, so std::make_unique cannot be used. If a later step fails, the
    // half-built session is destroyed while link_ is still null, and Finish then returns without
    // writing the state file.
    std::unique_ptr<LinkSession> session(new LinkSession());
    if (options.VirtualTime) {
        session->ownClock_ = std::make_unique<VirtualClock>();
        session->clock_ = session->ownClock_.get();
    } else if (realClock != nullptr) {
        session->clock_ = realClock;
    } else {
        session->ownClock_ = std::make_unique<SteadyClock>();
        session->clock_ = session->ownClock_.get();
    }
    if (options.Simulate) {
        if (auto problem = session->BuildSimulatedBus(options)) {
            return {nullptr, *problem};
        }
        session->wire_ = session->bus_.get();
        if (options.SimFaults) {
            // The trace sits above the faults, so it shows what the program really got.
            const FaultPlan plan = *ParseFaultList(*options.SimFaults).plan;
            session->faults_ = std::make_unique<FaultyBus>(*session->wire_, plan);
            session->wire_ = session->faults_.get();
        }
    } else {
        session->usb_ = std::make_unique<UsbTransport>();
        session->wire_ = session->usb_.get();
    }
    if (decorate) {
        session->decorated_ = decorate(*session->wire_);
        session->wire_ = session->decorated_.get();
    }
    // The tracer goes on last, so the file records what passes between the link and everything
    // below it, the caller's decorator included.
    if (options.Trace) {
        session->tracer_ =
            TracingTransport::ToFile(*session->wire_, *session->clock_, *options.Trace);
        if (!session->tracer_) {
            return {nullptr, "cannot create the trace file " + *options.Trace};
        }
        session->tracePath_ = *options.Trace;
        session->wire_ = session->tracer_.get();
    }
    session->link_ =
        std::make_unique<DeviceLink>(session->model_, *session->wire_, *session->clock_);
    return {std::move(session), {}};
}

std::optional<std::string> LinkSession::BuildSimulatedBus(const LinkOptions& options) {
    const SimDeviceList listed = *ParseDeviceList(*options.Simulate).devices;
    bus_ = std::make_unique<SimulatedBus>();
    if (!AddDevices(*bus_, listed)) {
        return "--simulate: the devices cannot be put on the bus";
    }
    if (options.SimCar) {
        ParsedCarModel car = ReadCarModelFile(*options.SimCar);
        if (!car.car) {
            return "--sim-car " + car.error;
        }
        car_ = std::move(car.car);
    }
    if (!options.SimState) {
        return std::nullopt;
    }
    simStatePath_ = *options.SimState;
    // This overload reports errors instead of throwing; a path that cannot be examined counts as
    // absent and the fresh devices stay.
    std::error_code ignored;
    if (!std::filesystem::exists(*simStatePath_, ignored)) {
        return std::nullopt;  // the first run: fresh devices, written back at the end
    }
    // The file is loaded into a separate bus, so bus_ keeps the listed devices until the stored
    // ones are known to match.
    SimulatedBus kept;
    if (auto problem = LoadSimState(*simStatePath_, kept)) {
        return "--sim-state " + *simStatePath_ + ": " + *problem;
    }
    // A state that does not match the list would quietly replace the devices asked for.
    const SimDeviceList stored = DevicesOf(kept);
    if (stored != listed) {
        return "--sim-state " + *simStatePath_ + " holds other devices (" +
               DescribeDevices(stored) + ") than --simulate asks for (" + DescribeDevices(listed) +
               ")";
    }
    *bus_ = std::move(kept);
    return std::nullopt;
}

const CarModel& LinkSession::Car() const {
    return car_ ? *car_ : DefaultCarModel();
}

std::string LinkSession::StruckFaults() const {
    if (!faults_) {
        return {};
    }
    const FaultCounts& counts = faults_->Counts();
    const bool struck = counts.unplugged || counts.dropped > 0 || counts.corrupted > 0 ||
                        counts.wrongLength > 0 || counts.late > 0 || counts.silenced > 0 ||
                        counts.refused > 0;
    return struck ? DescribeFaults(counts) : std::string();
}

LinkSession::~LinkSession() {
    // Covers callers that did not call Finish themselves. A reason it returns is dropped here, so
    // a caller that wants to print it calls Finish first.
    Finish();
}

bool LinkSession::StartUp(StatusWindow& status) {
    ResetAndOpen();
    DiscoverAmplifiers(status);
    return link_->IsOpen();
}

bool LinkSession::ResetAndOpen() {
    // The link is closed while the model still holds the old amplifiers, and only then is the
    // model reset. The model is assigned in place, not created anew, because link_ was built on
    // this object.
    link_->CloseLink();
    // Found again while the program runs, nothing of the amplifiers found before may stay
    // behind (a mute flag, a channel selection): the model is as fresh as at the start.
    model_ = AmpModel{};
    for (int address = 1; address <= kAddressCount; ++address) {
        model_.ResetRecord(address);
    }
    PutPanelStartValues(model_.Working);
    if (faults_) {
        // The replug must come before OpenLink, or the simulated cable would still be out when the
        // link is opened.
        faults_->Replug();
    }
    const bool open = link_->OpenLink();
    if (open) {
        lossReported_ = false;  // a loss of this new connection is news again
    }
    return open;
}

void LinkSession::DiscoverAmplifiers(StatusWindow& status) {
    // Only the failures are kept from the result; which amplifiers answered is read from the
    // model's AddressMask.
    discovery_ = Discover(*link_, status).Failures;
    // As the window does before it builds its panels: the current amplifier's record in
    // the working set, without the band switches.
    ShowAmplifierModel(model_, model_.CurrentAddress, false);
}

std::string LinkSession::OpenFailureText() const {
    if (link_->IsOpen()) {
        return {};
    }
    std::string text = wire_->LastOpenErrorText();
    return text.empty() ? "the link could not be opened" : text;
}

OpenError LinkSession::OpenFailure() const {
    return link_->IsOpen() ? OpenError::None : wire_->LastOpenError();
}

std::optional<std::string> LinkSession::TakeLinkLossReport() {
    if (!usb_ || lossReported_) {
        return std::nullopt;
    }
    std::string text = usb_->LossText();
    if (text.empty()) {
        return std::nullopt;
    }
    // Set only once there is a text to give, so asking before a loss does not use up the report.
    // ResetAndOpen clears it when a new link opens.
    lossReported_ = true;
    return text;
}

bool LinkSession::WatchForPlugIn() {
    return usb_ && usb_->WatchForPlugIn();
}

bool LinkSession::TakePlugIn() {
    return usb_ && usb_->TakePlugIn();
}

int LinkSession::AmplifierCount() const {
    // One bit stands for one address, and bits above the tenth are masked off: a mask of 0x005
    // counts as two amplifiers, at addresses 1 and 3.
    return std::popcount(model_.AddressMask & 0x3FFu);
}

void LinkSession::Comment(std::string_view text) {
    if (tracer_) {
        tracer_->Comment(text);
    }
}

std::optional<std::string> LinkSession::Finish() {
    // A null link_ means Create failed partway, and then there is nothing to save.
    if (finished_ || !link_) {
        return std::nullopt;
    }
    finished_ = true;
    // Closing comes first, so whatever it changes on the devices or sends over the wire is still
    // in the saved state and in the trace.
    link_->CloseLink();
    std::vector<std::string> problems;
    if (bus_ && simStatePath_) {
        if (auto problem = SaveSimState(*bus_, *simStatePath_)) {
            problems.push_back("--sim-state " + *simStatePath_ + ": " + *problem);
        }
    }
    if (tracer_) {
        tracer_->EndTrace();
        if (tracer_->WriteFailed()) {
            const std::string& why = tracer_->WriteFailure();
            problems.push_back("--trace " + tracePath_ + ": the trace could not be written" +
                               (why.empty() ? std::string() : " (" + why + ")"));
        }
    }
    if (problems.empty()) {
        return std::nullopt;
    }
    // Both are told, on the one line the front ends print.
    std::string text = problems.front();
    for (std::size_t i = 1; i < problems.size(); ++i) {
        text += "; " + problems[i];
    }
    return text;
}

}  // namespace orvan
