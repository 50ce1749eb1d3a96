#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

extern char** environ;

// Runs the built orvan-cli as a separate process, the way a script or a user does.
namespace orvan::clitest {

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

using testing::ReadWhole;
using testing::WriteWhole;

// Exit status that marks a finding of the checking runs: the sanitizer build's
// runtime and valgrind (below) end the program with it. orvan-cli itself only ever
// exits with 0 or 1.
constexpr int kCheckerStatus = 86;

// When ORVAN_CLI_VALGRIND names valgrind, every run of orvan-cli goes through its
// memcheck; a definite leak counts as an error. Its report goes to a file, so the
// program's own stderr stays what the tests compare.
inline const char* Valgrind() {
    const char* path = std::getenv("ORVAN_CLI_VALGRIND");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

// The command line that starts orvan-cli with `arguments`; `report` receives
// valgrind's findings when it runs.
inline std::vector<std::string> CommandLine(const std::vector<std::string>& arguments,
                                            const fs::path& report) {
    std::vector<std::string> all;
    if (const char* valgrind = Valgrind()) {
        all = {valgrind,
               "--quiet",
               "--error-exitcode=" + std::to_string(kCheckerStatus),
               "--leak-check=full",
               "--show-leak-kinds=definite",
               "--errors-for-leak-kinds=definite",
               "--log-file=" + report.string()};
    }
    all.push_back(ORVAN_CLI_PATH);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

// Valgrind makes the program many times slower; waits on its output grow with it.
inline std::chrono::seconds Patience(std::chrono::seconds normal) {
    return Valgrind() != nullptr ? normal * 10 : normal;
}

// A finding of a checking run fails the test whatever the test expected of the run.
inline void ExpectNoCheckerFinding(const CliRun& run, const std::string& output,
                                   const fs::path& report) {
    if (run.status == kCheckerStatus) {
        ADD_FAILURE() << "orvan-cli stopped with a memory or undefined-behaviour error:\n"
                      << output << ReadWhole(report);
    }
    std::error_code ignored;
    fs::remove(report, ignored);
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A fresh folder per test, removed afterwards; the program runs inside it.
class CliFolder : public testing::TempFolder {
  protected:
    // Runs orvan-cli with `arguments` in the test folder; stdin is /dev/null and stdout
    // and stderr are files, so the program sees no terminal anywhere.
    CliRun Run(const std::vector<std::string>& arguments) const {
        const fs::path outPath = dir / ".stdout";
        const fs::path errPath = dir / ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::vector<std::string> all = CommandLine(arguments, ReportPath());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        CliRun run;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << ORVAN_CLI_PATH;
            return run;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadWhole(outPath);
        run.err = ReadWhole(errPath);
        fs::remove(outPath);
        fs::remove(errPath);
        ExpectNoCheckerFinding(run, run.err, ReportPath());
        return run;
    }

    // Runs orvan-cli on a pseudo terminal, as a user at a terminal would: everything it
    // writes comes back in one stream. Whenever the output so far ends with a question,
    // `answer` gives the line typed in reply.
    CliRun RunOnTerminal(const std::vector<std::string>& arguments,
                         const std::function<std::string(const std::string&)>& answer) const {
        CliRun run;
        int master = -1;
        winsize size{};
        size.ws_col = 120;
        size.ws_row = 40;
        const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0) {
            ADD_FAILURE() << "forkpty failed";
            return run;
        }
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) {
                _exit(127);
            }
            std::vector<std::string> all = CommandLine(arguments, ReportPath());
            std::vector<char*> argv;
            for (std::string& a : all) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        std::size_t answeredUpTo = 0;
        const auto deadline = std::chrono::steady_clock::now() + Patience(std::chrono::seconds(60));
        for (;;) {
            pollfd fd{master, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "orvan-cli on the terminal did not finish:\n" << run.out;
                kill(pid, SIGKILL);
                break;
            }
            if (poll(&fd, 1, 200) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) {
                break;  // EIO once the program has closed the terminal
            }
            run.out.append(buffer, static_cast<std::size_t>(got));
            // A question is pending when the current line ends with its "[y/n…] " prompt;
            // a progress bar's "] " on a line of its own is not one.
            const std::size_t question = run.out.rfind("] ");
            const std::size_t lineStart =
                question == std::string::npos ? 0 : run.out.find_last_of("\r\n", question);
            const std::size_t prompt = run.out.rfind("[y/n", question);
            if (question != std::string::npos && question + 2 == run.out.size() &&
                question > answeredUpTo && prompt != std::string::npos &&
                (lineStart == std::string::npos || prompt > lineStart)) {
                answeredUpTo = question;
                const std::string reply = answer(run.out) + "\n";
                if (write(master, reply.data(), reply.size()) < 0) {
                    ADD_FAILURE() << "cannot answer on the terminal";
                }
            }
        }
        close(master);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ExpectNoCheckerFinding(run, run.out, ReportPath());
        return run;
    }

    // Beside the test folder, not in it: tests look at what the folder holds.
    fs::path ReportPath() const { return dir.string() + ".valgrind"; }
};

// The link options every simulated run takes.
inline std::vector<std::string> Simulated(const std::string& devices,
                                          std::vector<std::string> rest) {
    std::vector<std::string> arguments{"--simulate", devices, "--virtual-time"};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
}

}  // namespace orvan::clitest
