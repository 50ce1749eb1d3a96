// What the window program costs while nobody touches it. Run by hand:
//   build/bin/idle_bench [seconds]
// Starts the real `orvan --simulate demo` (the demo amplifiers on the simulated bus, real
// time) on Qt's offscreen platform with a wire trace, waits until start-up is over (the
// trace has stopped growing for two seconds; on real time discovery takes some 20 s) and
// its repaints have finished, then watches the
// process from outside for `seconds` (default 10): the CPU time all its threads used and
// how often the kernel woke one of them (each time a thread was put on a CPU, from
// /proc/PID/task/*/schedstat). A laptop in a car runs on its battery; an idle window must
// let the CPU sleep. Exit status 1 when a figure misses its target or the program ended.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "bench/bench_support.h"

namespace {

constexpr double kMaxCpuPercent = 0.1;
constexpr double kMaxWakeUpsPerSecond = 5.0;
constexpr int kDefaultSeconds = 10;
// Start-up is over once the wire trace has been quiet this long; the repaint countdown
// that follows it is over a second later.
constexpr double kQuietSeconds = 2.0;
constexpr unsigned kAfterStartUpSeconds = 1;
// A start-up that takes longer is stuck.
constexpr double kMaxStartUpSeconds = 120.0;

struct ThreadUse {
    std::string name;
    unsigned long long cpuNs = 0;
    unsigned long long wakeUps = 0;
};

// Every thread of the process by id: its name, CPU time and times put on a CPU.
std::map<long, ThreadUse> ThreadsOf(pid_t pid) {
    std::map<long, ThreadUse> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) {
        return threads;
    }
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string base = tasks + "/" + entry->d_name;
        ThreadUse use;
        std::ifstream stat(base + "/schedstat");
        unsigned long long waitNs = 0;
        if (!(stat >> use.cpuNs >> waitNs >> use.wakeUps)) {
            continue;  // ended meanwhile
        }
        std::ifstream comm(base + "/comm");
        std::getline(comm, use.name);
        threads[std::strtol(entry->d_name, nullptr, 10)] = use;
    }
    closedir(dir);
    return threads;
}

bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

long long SizeOf(const std::string& path) {
    struct ::stat info = {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Waits until the trace has stopped growing; the seconds start-up took, or -1 when the
// program ended or start-up did not end in time.
double WaitForStartUp(pid_t child, const std::string& trace) {
    const double start = orvan::bench::SecondsOf(CLOCK_MONOTONIC);
    long long size = -1;
    double grew = start;
    for (;;) {
        usleep(250 * 1000);
        const double now = orvan::bench::SecondsOf(CLOCK_MONOTONIC);
        if (!Running(child) || now - start > kMaxStartUpSeconds) {
            return -1;
        }
        const long long current = SizeOf(trace);
        if (current != size) {
            size = current;
            grew = now;
        } else if (size > 0 && now - grew >= kQuietSeconds) {
            return grew - start;
        }
    }
}

pid_t Start(const char* binary, const std::string& trace) {
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(binary, binary, "--simulate", "demo", "--trace", trace.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child > 0) {
        setpgid(child, child);
    }
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : kDefaultSeconds;
    if (argc > 2 || seconds < 1) {
        std::fprintf(stderr, "usage: idle_bench [seconds >= 1]\n");
        return 2;
    }
    const char* binary = ORVAN_BINARY;
    std::printf(
        "%s --simulate demo, offscreen; watched %d s once start-up is over; "
        "targets: CPU < %.1f %%, wake-ups < %.0f /s; load average (1 min) %.2f\n",
        binary, seconds, kMaxCpuPercent, kMaxWakeUpsPerSecond, orvan::bench::LoadAverage());
    const std::string trace = "/tmp/orvan-idle-bench-" + std::to_string(getpid()) + ".trace";
    const pid_t child = Start(binary, trace);
    if (child < 0) {
        std::perror("idle_bench: fork");
        return 1;
    }
    const double startUp = WaitForStartUp(child, trace);
    if (startUp < 0) {
        kill(-child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::remove(trace.c_str());
        std::printf("start-up did not end within %.0f s   FAIL\n", kMaxStartUpSeconds);
        return 1;
    }
    std::printf("start-up (trace quiet) after %.1f s\n", startUp);
    sleep(kAfterStartUpSeconds);
    const std::map<long, ThreadUse> before = ThreadsOf(child);
    const double from = orvan::bench::SecondsOf(CLOCK_MONOTONIC);
    sleep(static_cast<unsigned>(seconds));
    const std::map<long, ThreadUse> after = ThreadsOf(child);
    const double wall = orvan::bench::SecondsOf(CLOCK_MONOTONIC) - from;
    const bool alive = Running(child) && !after.empty();
    kill(-child, SIGTERM);
    usleep(200 * 1000);
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::remove(trace.c_str());
    if (!alive) {
        std::printf("the program ended before the watch did   FAIL\n");
        return 1;
    }

    unsigned long long cpuNs = 0;
    unsigned long long wakeUps = 0;
    for (const auto& [tid, now] : after) {
        const auto then = before.find(tid);
        const unsigned long long cpu = now.cpuNs - (then != before.end() ? then->second.cpuNs : 0);
        const unsigned long long woke =
            now.wakeUps - (then != before.end() ? then->second.wakeUps : 0);
        cpuNs += cpu;
        wakeUps += woke;
        std::printf("thread %-16s CPU %8.3f ms   wake-ups %7llu (%8.1f /s)\n", now.name.c_str(),
                    static_cast<double>(cpu) / 1e6, woke, static_cast<double>(woke) / wall);
    }
    const double cpuPercent = static_cast<double>(cpuNs) / 1e9 / wall * 100.0;
    const double perSecond = static_cast<double>(wakeUps) / wall;
    const bool cpuMet = cpuPercent < kMaxCpuPercent;
    const bool wakeMet = perSecond < kMaxWakeUpsPerSecond;
    std::printf("idle CPU  %.3f %% of one core over %.1f s   %s\n", cpuPercent, wall,
                cpuMet ? "ok" : "FAIL");
    std::printf("wake-ups  %.1f per second (%llu in all)   %s\n", perSecond, wakeUps,
                wakeMet ? "ok" : "FAIL");
    return cpuMet && wakeMet ? 0 : 1;
}
