// How long the window program takes from process start to its first painted window when
// no amplifier interface is plugged in. Run by hand:
//   build/bin/startup_bench [runs]
// Starts the real `orvan` (runs times, default 10) on Qt's offscreen platform with
// --startup-report, which prints "first paint N ms after process start" after the first
// paint and ends the program. Two figures per run: the program's own N (counted from
// the kernel's start time of the process, so loading the program and its libraries is
// included; the kernel keeps that start in clock ticks, so the figure may read up to one
// tick high) and the wall time from just before fork() to the line arriving here. A run
// that prints nothing within the time limit is killed and counted as failed, so a
// dialog waiting for an answer cannot hang the bench.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr double kMaxStartMs = 1000.0;
// A run that has not printed its line by then is stuck.
constexpr int kRunTimeoutMs = 15000;
constexpr int kDefaultRuns = 10;

using Steady = std::chrono::steady_clock;

double MsSince(Steady::time_point from) {
    return std::chrono::duration<double, std::milli>(Steady::now() - from).count();
}

struct RunResult {
    std::optional<double> reportedMs;  // the program's own figure
    double wallMs = 0;                 // fork() to the line read here
    int status = -1;                   // exit status, -1 when it did not exit normally
    bool timedOut = false;
    std::string output;  // everything it wrote to stdout and stderr
};

// The program's figure from its report line, if the output holds one.
std::optional<double> ReportedMs(const std::string& output) {
    static constexpr char kPrefix[] = "first paint ";
    const std::size_t at = output.find(kPrefix);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const char* number = output.c_str() + at + std::strlen(kPrefix);
    char* end = nullptr;
    const double ms = std::strtod(number, &end);
    if (end == number || std::strncmp(end, " ms after process start", 23) != 0) {
        return std::nullopt;
    }
    return ms;
}

// Reads what the child writes until it closes its output, prints the report line or
// the time limit passes; the wall time is taken when the report line is complete.
void Collect(int fd, pid_t child, Steady::time_point start, RunResult& result) {
    bool reported = false;
    for (;;) {
        const int left = kRunTimeoutMs - static_cast<int>(MsSince(start));
        if (left <= 0) {
            result.timedOut = true;
            kill(-child, SIGKILL);
            return;
        }
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, left) <= 0) {
            continue;  // timeout or signal: the limit is checked above
        }
        char buffer[512];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return;  // the child closed its output: it has ended
        }
        result.output.append(buffer, static_cast<std::size_t>(got));
        if (!reported && result.output.find(" ms after process start\n") != std::string::npos) {
            reported = true;
            result.wallMs = MsSince(start);
        }
    }
}

RunResult RunOnce(const char* binary) {
    RunResult result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("startup_bench: pipe");
        return result;
    }
    const Steady::time_point start = Steady::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("startup_bench: fork");
        close(pipeFds[0]);
        close(pipeFds[1]);
        return result;
    }
    if (child == 0) {
        // Its own process group, so that a stuck run is ended with everything it started.
        setpgid(0, 0);
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(binary, binary, "--startup-report", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(child, child);  // as the child does itself; whichever comes first
    close(pipeFds[1]);
    Collect(pipeFds[0], child, start, result);
    close(pipeFds[0]);
    int status = 0;
    if (result.timedOut) {
        waitpid(child, &status, 0);
        return result;
    }
    // It closed its output; give it the rest of the time limit to end.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (MsSince(start) > kRunTimeoutMs) {
            result.timedOut = true;
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return result;
        }
        usleep(1000);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.reportedMs = ReportedMs(result.output);
    return result;
}

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : kDefaultRuns;
    if (argc > 2 || runs < 1) {
        std::fprintf(stderr, "usage: startup_bench [runs >= 1]\n");
        return 2;
    }
    const char* binary = ORVAN_BINARY;
    std::printf(
        "%s --startup-report, offscreen, no device; %d runs; target <= %.0f ms; "
        "load average (1 min) %.2f\n",
        binary, runs, kMaxStartMs, orvan::bench::LoadAverage());

    std::vector<double> reported;
    std::vector<double> wall;
    int failed = 0;
    for (int i = 1; i <= runs; ++i) {
        const RunResult run = RunOnce(binary);
        if (run.timedOut || run.status != 0 || !run.reportedMs) {
            ++failed;
            std::printf("run %2d: FAILED (%s, exit status %d); its output:\n%s\n", i,
                        run.timedOut ? "killed after the time limit" : "no report line", run.status,
                        run.output.c_str());
            continue;
        }
        reported.push_back(*run.reportedMs);
        wall.push_back(run.wallMs);
        std::printf("run %2d: first paint %7.1f ms (own figure)   %7.1f ms (fork to line)\n", i,
                    *run.reportedMs, run.wallMs);
    }
    if (reported.empty()) {
        std::printf("no run reported a first paint   FAIL\n");
        return 1;
    }
    const Spread own = SpreadOf(reported);
    const Spread seen = SpreadOf(wall);
    // Every run must make it, not only a typical one; the median shows the typical.
    const bool medianMet = own.median <= kMaxStartMs && seen.median <= kMaxStartMs;
    const bool met = failed == 0 && own.max <= kMaxStartMs && seen.max <= kMaxStartMs;
    std::printf("own figure      min %7.1f  median %7.1f  max %7.1f ms\n", own.min, own.median,
                own.max);
    std::printf("fork to line    min %7.1f  median %7.1f  max %7.1f ms\n", seen.min, seen.median,
                seen.max);
    std::printf(
        "failed runs %d of %d; median <= %.0f ms: %s; every run <= %.0f ms: %s; "
        "load average (1 min) %.2f\n",
        failed, runs, kMaxStartMs, medianMet ? "PASS" : "FAIL", kMaxStartMs, met ? "PASS" : "FAIL",
        orvan::bench::LoadAverage());
    return met ? 0 : 1;
}
