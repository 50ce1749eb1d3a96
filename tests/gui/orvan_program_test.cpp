/*
 * Starts the orvan binary as a child process and checks its exit status, standard output and
 * standard error. Each test goes through RunOrvan, which builds the environment and argument list,
 * spawns the child with a pipe on each output stream, reads both streams to their end and then
 * collects the exit status. Since display variables inherited from the caller are dropped, a test
 * that needs a Qt platform passes one in explicitly.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The default status also stands when the spawn itself fails, so such a run matches neither of the
// exit codes expected below, 0 and 1.
struct ProgramRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Takes over the descriptor and closes it. The loop ends at end of file, which a pipe reports once
// every copy of its write end is closed, or on a read error, in which case the text read so far is
// returned.
std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// Runs the window program with the given arguments and an environment without any
// display or platform variable.
ProgramRun RunOrvan(const std::vector<std::string>& arguments,
                    std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The search is anchored at position 0, so "DISPLAY=" does not match inside
        // "WAYLAND_DISPLAY=", which needs its own test.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            env.push_back(entry);
        }
    }
    // Added after the filter, so a QT_QPA_PLATFORM given by the caller gets through.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // These pointers refer into the strings of env, which must not grow or change from here until
    // the spawn.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{ORVAN_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, ORVAN_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends have to go before draining: while they are open, read would wait for
    // more instead of reporting the end.
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << ORVAN_BINARY;
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    run.out = Drain(outPipe[0]);
    run.err = Drain(errPipe[0]);
    int status = 0;
    // Reaped after the reads, because a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(OrvanProgramTest, WithoutADisplayItSaysSoInOneLineAndExitsWithOne) {
    const ProgramRun run = RunOrvan({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "orvan: no display to show the window on; run it in a desktop session, or set "
              "QT_QPA_PLATFORM=offscreen to run it without one\n");
    EXPECT_TRUE(run.out.empty());
}

TEST(OrvanProgramTest, HelpWorksWithoutADisplay) {
    const ProgramRun run = RunOrvan({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: orvan [--simulate DEVICES]", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--virtual-time"), std::string::npos);
    EXPECT_TRUE(run.err.empty());
}

TEST(OrvanProgramTest, VersionIsPrintedWithoutADisplay) {
    const ProgramRun run = RunOrvan({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "orvan 1.3.0\n");
    EXPECT_TRUE(run.err.empty());
}

TEST(OrvanProgramTest, BadArgumentsFailWithOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--bogus"}, "orvan: unknown option '--bogus' (see --help)\n"},
        {{"--virtual-time"}, "orvan: --virtual-time works only with --simulate\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = RunOrvan(c.args);
        EXPECT_EQ(run.status, 1) << c.args.front();
        EXPECT_EQ(run.err, c.err);
    }
    const ProgramRun badList = RunOrvan({"--simulate", "11=5ch"});
    EXPECT_EQ(badList.status, 1);
    EXPECT_EQ(badList.err.rfind("orvan: --simulate: ", 0), 0u) << badList.err;
    // The first newline is the last character, so the message is exactly one line. Empty text
    // would pass here too, as both sides would be npos, but the prefix check above rules it out.
    EXPECT_EQ(badList.err.find('\n'), badList.err.size() - 1);
}

// The real program, without a screen: it comes up on the demo bus, paints once and ends by
// itself. A trace it could not write is told on stderr and fails the run.
TEST(OrvanProgramTest, ATraceThatCannotBeWrittenFailsTheRun) {
    // On Linux every write to this device fails with ENOSPC, which gives a full disk on demand.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const std::vector<std::string> offscreen = {"QT_QPA_PLATFORM=offscreen"};
    const ProgramRun full = RunOrvan(
        {"--simulate", "demo", "--virtual-time", "--startup-report", "--trace", "/dev/full"},
        offscreen);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("orvan: --trace /dev/full: the trace could not be written (" +
                            std::string(std::strerror(ENOSPC)) + ")\n"),
              std::string::npos)
        << full.err;
    EXPECT_EQ(full.out.rfind("first paint", 0), 0u) << full.out;

    // The same arguments with a device that accepts writes: success here ties the failure above to
    // the trace.
    const ProgramRun written = RunOrvan(
        {"--simulate", "demo", "--virtual-time", "--startup-report", "--trace", "/dev/null"},
        offscreen);
    EXPECT_EQ(written.status, 0) << written.err;
}

}  // namespace
