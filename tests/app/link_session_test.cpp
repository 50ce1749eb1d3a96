/*
 * Runs whole link sessions, most of them against simulated devices, and checks what a front end
 * sees of them: the amplifiers found, the clock in use, the trace, the saved simulator state and
 * the reported failures. A case creates a session from LinkOptions, may change the devices through
 * Bus() behind the session's back, and then starts it up or finishes it. Finish is where the state
 * file appears and where write problems are returned, so files are read only after it.
 */
#include "app/link_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "link/tracing_transport.h"
#include "model/device_words.h"
#include "sim/simulated_bus.h"
#include "tests/support/temp_folder.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using testing::ReadWhole;

// A clock that only counts what it was asked to wait.
class CountingClock : public Clock {
  public:
    // Never sleeps: time moves only through Wait, so now and waited stay 0 for a session that uses
    // another clock.
    double Now() override { return now; }
    void Wait(std::uint32_t ms) override {
        now += ms;
        waited += ms;
    }
    double now = 0;
    std::uint64_t waited = 0;
};

// Named after the class it tests, so that class is spelled in full below: inside the
// cases its plain name is this fixture.
class LinkSession : public testing::TempFolder {
  protected:
    // Options for a bus with the given devices, written as address=kind and separated by commas.
    // Virtual time is on; a case that wants its own clock used has to switch it off.
    static LinkOptions Simulate(const std::string& devices) {
        LinkOptions options;
        options.Simulate = devices;
        options.VirtualTime = true;
        return options;
    }
    SilentStatusWindow status;
};

TEST_F(LinkSession, StartUpFindsTheAmplifiersAndLoadsTheFirstIntoTheWorkingSet) {
    orvan::LinkSession::Created created = orvan::LinkSession::Create(Simulate("3=2ch,6=4ch"));
    ASSERT_TRUE(created.session) << created.error;
    orvan::LinkSession& session = *created.session;
    // What the amplifier at 3 holds: CH1 at level code 20.
    ASSERT_TRUE(session.Bus()->SetRegister(3, SimProcessor::Main, 209, LevelWord(20)));
    EXPECT_TRUE(session.StartUp(status));
    EXPECT_EQ(session.AmplifierCount(), 2);
    const AmpModel& model = session.Model();
    // Address n is bit n - 1: address 3 gives 4 and address 6 gives 32, together 0b100100.
    EXPECT_EQ(model.AddressMask, 0b100100u);
    EXPECT_EQ(model.CurrentAddress, 3);
    // The level was set on the device without a frame, so 20 can only be here if StartUp read it.
    // The working set must hold the same value as the record of address 3.
    EXPECT_EQ(model.Record(3).Channel(1).Gain, 20);
    EXPECT_EQ(model.Working.Channel(1).Gain, 20);
    EXPECT_FALSE(session.Link().RemotePresent);
}

TEST_F(LinkSession, TraceTimesCountFromOpeningOnTheVirtualClock) {
    LinkOptions options = Simulate("1=sub");
    options.Trace = Path("wire.txt").string();
    orvan::LinkSession::Created created = orvan::LinkSession::Create(options);
    ASSERT_TRUE(created.session) << created.error;
    orvan::LinkSession& session = *created.session;
    session.Time().Wait(5000);  // before the link is opened: not counted
    session.Comment("two\nlines");
    session.StartUp(status);
    const double end = session.Time().Now();
    // An empty result means that nothing went wrong. The trace is read only after this call.
    ASSERT_FALSE(session.Finish());
    const std::string text = ReadWhole(Path("wire.txt"));
    // rfind with position 0 tests for a prefix. Each line of the comment gets its own "# ", and
    // the first write stands at 0.000 although the clock had already advanced by 5000 ms.
    EXPECT_EQ(text.rfind("# two\n# lines\n0.000 W AA 01 01 01 00 00 00 00 AA\n", 0), 0u) << text;
    const auto lines = ParseTrace(text);
    ASSERT_TRUE(lines);
    // Virtual time: the last transfer is at most one wait before the clock's end.
    EXPECT_LE(lines->back().ms, end - 5000);
    // The waits of the start-up must show in the trace times, even though they are virtual.
    EXPECT_GT(lines->back().ms, 1000.0);
}

TEST_F(LinkSession, TheFrontEndsClockRunsUnlessVirtualTimeIsAsked) {
    // Without virtual time the session must use the very clock it was given and wait on it; with
    // virtual time that clock must stay untouched.
    for (bool virtualTime : {false, true}) {
        SCOPED_TRACE(virtualTime);
        CountingClock clock;
        LinkOptions options = Simulate("1=2ch");
        options.VirtualTime = virtualTime;
        orvan::LinkSession::Created created = orvan::LinkSession::Create(options, &clock);
        ASSERT_TRUE(created.session);
        created.session->StartUp(status);
        EXPECT_EQ(clock.waited > 0, !virtualTime);
        EXPECT_EQ(&created.session->Time() == &clock, !virtualTime);
    }
}

TEST_F(LinkSession, SimStateIsWrittenAtTheEndAndReadNextTime) {
    LinkOptions options = Simulate("2=5ch,remote");
    options.SimState = Path("state.json").string();
    {
        // The block ends the first session before the second one reads the file.
        orvan::LinkSession::Created first = orvan::LinkSession::Create(options);
        ASSERT_TRUE(first.session) << first.error;
        ASSERT_TRUE(first.session->Bus()->SetRegister(2, SimProcessor::Channel5, 99, 12345));
        ASSERT_TRUE(first.session->Bus()->SetControllerByte(100, 0x42));
        // Changing the devices writes nothing yet; the file comes with Finish.
        EXPECT_FALSE(fs::exists(Path("state.json")));
        EXPECT_FALSE(first.session->Finish());
        EXPECT_TRUE(fs::exists(Path("state.json")));
    }
    orvan::LinkSession::Created second = orvan::LinkSession::Create(options);
    ASSERT_TRUE(second.session) << second.error;
    // The options are the same as before and StartUp is not called, so the changed values can only
    // come from the file that Create read.
    EXPECT_EQ(second.session->Bus()->Register(2, SimProcessor::Channel5, 99), 12345u);
    EXPECT_EQ(second.session->Bus()->ControllerByte(100), 0x42);
}

TEST_F(LinkSession, SimStateThatCannotBeWrittenIsReported) {
    LinkOptions options = Simulate("1=5ch");
    // The folder "missing" does not exist, so the file cannot be created. Create still succeeds,
    // since the problem belongs to the end of the session.
    options.SimState = Path("missing/state.json").string();
    orvan::LinkSession::Created created = orvan::LinkSession::Create(options);
    ASSERT_TRUE(created.session) << created.error;
    const std::optional<std::string> problem = created.session->Finish();
    ASSERT_TRUE(problem);
    // Only the option and the path are compared; the system's reason follows and is left open.
    EXPECT_EQ(problem->rfind("--sim-state " + Path("missing/state.json").string() + ": ", 0), 0u)
        << *problem;
    // Said once.
    EXPECT_FALSE(created.session->Finish());
}

// The link runs on when the trace cannot be written; the end says so, once, naming the file.
TEST_F(LinkSession, ATraceThatCannotBeWrittenIsReportedAtTheEnd) {
    // On Linux this device can be opened, but every write to it fails with ENOSPC, as on a full
    // disk.
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    LinkOptions options = Simulate("1=5ch");
    options.Trace = "/dev/full";
    orvan::LinkSession::Created created = orvan::LinkSession::Create(options);
    ASSERT_TRUE(created.session) << created.error;
    EXPECT_TRUE(created.session->StartUp(status));
    EXPECT_EQ(created.session->AmplifierCount(), 1);
    EXPECT_EQ(created.session->Finish(), "--trace /dev/full: the trace could not be written (" +
                                             std::string(std::strerror(ENOSPC)) + ")");
    EXPECT_FALSE(created.session->Finish());
}

// A USB interface that is not there: the session keeps the reason for the front end and
// prints nothing itself; there was no link to lose.
TEST_F(LinkSession, AFailedUsbOpenIsKeptForTheCallerAndNotPrinted) {
    std::error_code error;
    // With the error code a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator("/sys/bus/usb/devices", error)) {
        const std::string product = ReadWhole(entry.path() / "idProduct");
        // A prefix is enough, because the sysfs file ends in a newline.
        if (product.starts_with("5537")) {
            GTEST_SKIP() << "a CH375 may be plugged in";
        }
    }
    // Default options name no simulated devices, so the session goes for the USB interface.
    // Creating it succeeds; only opening fails.
    orvan::LinkSession::Created created = orvan::LinkSession::Create(LinkOptions{});
    ASSERT_TRUE(created.session);
    std::ostringstream said;
    std::streambuf* previous = std::cerr.rdbuf(said.rdbuf());
    const bool open = created.session->ResetAndOpen();
    // Put back before the checks, so that cerr does not keep pointing at a local stream.
    std::cerr.rdbuf(previous);
    EXPECT_FALSE(open);
    EXPECT_EQ(created.session->OpenFailure(), OpenError::NoDevice);
    EXPECT_NE(created.session->OpenFailureText().find("no CH375 USB interface found"),
              std::string::npos);
    EXPECT_EQ(said.str(), "");
    EXPECT_EQ(created.session->TakeLinkLossReport(), std::nullopt);
}

}  // namespace
}  // namespace orvan
