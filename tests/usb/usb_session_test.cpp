#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/link_session.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/terminal_ui.h"
#include "link/virtual_clock.h"
#include "tests/usb/usb_fixture.h"

extern char** environ;

// The plug pulled under the link session, orvan-cli and the window program: the transport
// and the session print nothing; the front end says it, once, in its own place.
namespace orvan::testing {
namespace {

constexpr const char* kDisconnected =
    "the CH375 USB interface was disconnected; working without amplifiers";

class UsbSessionTest : public ::testing::Test {
  protected:
    Watchdog watchdog{std::chrono::seconds(60),
                      ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    EmulatedCh375 device;
};

// Each connection that is lost is reported once: not while it holds, once after the
// loss, and again for the next connection lost after a replug.
TEST_F(UsbSessionTest, EachLostConnectionIsReportedOnceAndNothingIsPrinted) {
    device.Bus().AddAmplifier(1, AmpKind::Subwoofer);
    VirtualClock clock;
    LinkSession::Created created = LinkSession::Create(LinkOptions{}, &clock);
    ASSERT_TRUE(created.session) << created.error;
    LinkSession& session = *created.session;
    SilentStatusWindow status;

    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE(connection);
        ASSERT_TRUE(device.Plug(kVendorId, kProductId)) << device.Error();
        // The presence query for address 2 is the one whose reply never comes.
        device.UnplugDuringReadAfter(device.Frames().size() + 2);

        ::testing::internal::CaptureStderr();
        const bool opened = session.ResetAndOpen();
        const std::optional<std::string> beforeLoss = session.TakeLinkLossReport();
        session.DiscoverAmplifiers(status);
        const std::string said = ::testing::internal::GetCapturedStderr();

        ASSERT_TRUE(opened) << session.OpenFailureText();
        EXPECT_EQ(beforeLoss, std::nullopt);
        ASSERT_TRUE(device.WaitUntilGone(std::chrono::seconds(5)));
        EXPECT_TRUE(session.Link().LinkWasLost());
        EXPECT_EQ(session.Model().AmpTable[1], 0x0071) << "found before the plug was pulled";
        EXPECT_EQ(said, "");
        EXPECT_EQ(session.TakeLinkLossReport(), kDisconnected);
        EXPECT_EQ(session.TakeLinkLossReport(), std::nullopt) << "reported once";
    }
}

// orvan-cli on the interface that goes away in the first presence query: the loss comes
// first, then the line that ends the run; nothing else reaches stderr.
TEST_F(UsbSessionTest, OrvanCliTellsTheUnplugOnceBeforeItsLastLine) {
    device.Bus().AddAmplifier(1, AmpKind::Subwoofer);
    ASSERT_TRUE(device.Plug(kVendorId, kProductId)) << device.Error();
    device.UnplugDuringReadAfter(1);
    const char* const argv[] = {"orvan-cli", "scan"};
    const ParsedCli parsed = ParseCli(2, argv);
    ASSERT_TRUE(parsed.request) << parsed.error;
    std::istringstream in;
    std::ostringstream err;
    std::ostringstream out;
    TerminalIo io{in, err};

    ::testing::internal::CaptureStderr();
    const int exitStatus = RunCli(*parsed.request, io, out);
    const std::string printedElsewhere = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(exitStatus, 1);
    // The scan was cut short after its first query: what it did not ask is told, and the
    // last line says the scan is no list of what is on the link.
    EXPECT_EQ(err.str(), std::string("orvan: ") + kDisconnected +
                             "\n"
                             "orvan-cli: the link was lost; 40 frames that were still to be sent "
                             "were not sent\n"
                             "orvan-cli: scan: the scan is incomplete: the link was lost during "
                             "discovery, after 1 frame\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(printedElsewhere, "");
    EXPECT_EQ(device.Frames().size(), 1u);
}

#ifdef ORVAN_BINARY
// How often `part` stands in `text`.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// What a child process wrote to stderr, up to the moment `enough` says it has it all or
// `limit` has passed.
std::string ReadUntil(int fd, std::chrono::seconds limit,
                      const std::function<bool(const std::string&)>& enough) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!enough(text) && std::chrono::steady_clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The window program started on the interface that goes away in its start-up discovery:
// the loss is told on stderr, once, before the window waits for the user. The program runs
// as a child with umockdev's preload library, so it sees the device this test emulates.
TEST_F(UsbSessionTest, TheWindowProgramTellsAnUnplugInItsStartUpOnce) {
    if (!std::filesystem::exists(ORVAN_BINARY)) {
        GTEST_SKIP() << "the window program is not built";
    }
    device.Bus().AddAmplifier(1, AmpKind::Subwoofer);
    ASSERT_TRUE(device.Plug(kVendorId, kProductId)) << device.Error();
    device.UnplugDuringReadAfter(2);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // UMOCKDEV_DIR among them: where the emulated bus is.
        const std::string entry = *e;
        if (!entry.starts_with("LD_PRELOAD=") && !entry.starts_with("QT_QPA_PLATFORM=")) {
            env.push_back(entry);
        }
    }
    env.emplace_back("LD_PRELOAD=libumockdev-preload.so.0");
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string program = ORVAN_BINARY;
    std::vector<char*> argv = {program.data(), nullptr};
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(errPipe[1]);
    ASSERT_EQ(spawned, 0);

    const std::string line = std::string("orvan: ") + kDisconnected + "\n";
    std::string said = ReadUntil(errPipe[0], std::chrono::seconds(30), [&line](const auto& t) {
        return t.find(line) != std::string::npos;
    });
    // A little longer, for a second telling that must not come.
    said += ReadUntil(errPipe[0], std::chrono::seconds(1), [](const auto&) { return false; });
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(errPipe[0]);

    EXPECT_TRUE(device.WaitUntilGone(std::chrono::seconds(1)));
    EXPECT_EQ(Count(said, line), 1u) << said;
    EXPECT_EQ(Count(said, "CH375"), 1u) << "nothing else about the interface: " << said;
}
#endif

}  // namespace
}  // namespace orvan::testing
