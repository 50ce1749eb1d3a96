/*
 * Starts a private PipeWire process for audio tests and takes it down with the object that owns
 * it. The constructor finds the program on PATH, writes a configuration into a fresh temporary
 * folder, spawns the daemon with a rewritten environment and waits for its socket. On success it
 * also points this process's own environment at that folder, so clients have to be opened after
 * the object is built. A failed step leaves its reason in one string, from which the status
 * queries answer. The destructor stops the process first and deletes the folder last.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

// A PipeWire daemon of the test's own, in user space: no sound card, no session manager, no
// D-Bus. Its socket lives in a private runtime folder; its one "car" is a null sink whose
// monitor gives back what is played into it, so a recording of the monitor is the played
// signal one graph cycle later. The graph runs at 48 kHz with a fixed quantum of 1024, the
// size that loses no block under load on these machines (notes/audio-testing.md).
namespace orvan::testing {

// The configuration text below spells out 1024 itself in three quantum settings, so a change here
// has to be made there as well.
inline constexpr int kDaemonQuantum = 1024;

// Takes the first executable match in PATH order. An empty entry leaves the bare name, which is
// looked up in the current folder.
inline std::optional<std::filesystem::path> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

inline std::string DaemonConfig() {
    return R"(context.properties = {
    support.dbus = false
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
    default.clock.quantum = 1024
    default.clock.min-quantum = 1024
    default.clock.max-quantum = 1024
    core.daemon = true
    core.name = pipewire-0
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
]
context.objects = [
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver
               priority.driver = 20000 } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink media.class = Audio/Sink
               node.name = ci_sink audio.position = [ FL FR ]
               node.driver = true priority.driver = 1000 object.linger = true
               monitor.channel-volumes = false
               adapter.auto-port-config = { mode = dsp monitor = true position = preserve } } }
]
)";
}

class PipeWireDaemon {
  public:
    // Starts the daemon; Running() tells whether its socket appeared, Problem() why not.
    PipeWireDaemon() {
        const auto program = FindProgram("pipewire");
        if (!program) {
            problem_ = "pipewire is not installed";
            return;
        }
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "orvan_pipewire_XXXXXX").string();
        // mkdtemp writes the final name over the six X's in place, so the string has to be
        // writable and holds the real path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            problem_ = "no temporary folder";
            return;
        }
        // Set only once the folder exists, because the destructor deletes whatever this names.
        folder_ = pattern;
        ::chmod(folder_.c_str(), 0700);
        const std::filesystem::path config = folder_ / "daemon.conf";
        // The unnamed stream closes at the end of the statement, so the file is complete on disk
        // before the daemon reads it.
        std::ofstream(config) << DaemonConfig();
        log_ = folder_ / "daemon.log";

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string item = *e;
            // Inherited values are dropped, not overridden: two entries of one name would leave
            // open which of them the child sees.
            if (!item.starts_with("XDG_RUNTIME_DIR=") && !item.starts_with("PIPEWIRE_")) {
                env.push_back(item);
            }
        }
        env.push_back("XDG_RUNTIME_DIR=" + folder_.string());
        env.push_back("PIPEWIRE_RUNTIME_DIR=" + folder_.string());
        // These pointers lead into the strings of env, so env must not grow or change between here
        // and the spawn.
        std::vector<char*> envp;
        for (std::string& item : env) {
            envp.push_back(item.data());
        }
        envp.push_back(nullptr);
        std::string name = program->string();
        std::string flag = "-c";
        std::string file = config.string();
        char* argv[] = {name.data(), flag.data(), file.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // File actions run in the order they were added. Standard output is already the log here,
        // so standard error follows it there.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const int spawned = posix_spawn(&pid_, name.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error number and may leave the pid unspecified, hence the reset
        // to -1.
        if (spawned != 0) {
            pid_ = -1;
            problem_ = "pipewire could not be started";
            return;
        }
        // The socket appears within ~100 ms; five seconds is beyond any loaded machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!std::filesystem::exists(folder_ / "pipewire-0")) {
            int status = 0;
            // A match means the child has ended and is now reaped. Its pid may be reused, so it is
            // forgotten before the destructor could signal it.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                problem_ = "pipewire ended at start: " + Log();
                return;
            }
            // Here pid_ is kept: the daemon still runs and the destructor has to stop it.
            if (std::chrono::steady_clock::now() > deadline) {
                problem_ = "pipewire made no socket within 5 s: " + Log();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // This process's clients find the daemon here and nowhere else.
        ::setenv("PIPEWIRE_RUNTIME_DIR", folder_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        ::unsetenv("PIPEWIRE_REMOTE");
    }

    ~PipeWireDaemon() {
        // The test matters: kill with a pid of -1 would signal every process this user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            // waitpid gives 0 while the daemon is still ending. After 3 s it is killed and waited
            // for without a limit, so no zombie stays behind.
            while (::waitpid(pid_, &status, WNOHANG) != pid_) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (!folder_.empty()) {
            // The overload with an error code does not throw on a failed deletion, which in a
            // destructor would end the program.
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    // A copy would stop the same process and delete the same folder a second time.
    PipeWireDaemon(const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator=(const PipeWireDaemon&) = delete;

    // Tells how the start went; a daemon that ends later does not change the answer.
    bool Running() const { return problem_.empty(); }
    const std::string& Problem() const { return problem_; }
    // Compares with the exact text the constructor sets, so the two have to be changed together.
    bool Installed() const { return problem_ != "pipewire is not installed"; }
    const std::filesystem::path& Folder() const { return folder_; }

    // What the daemon wrote, for a failure's message.
    std::string Log() const {
        // A log that cannot be opened gives an empty text. A long one is cut to its first 4000
        // bytes.
        std::ifstream in(log_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str().substr(0, 4000);
    }

  private:
    pid_t pid_ = -1;
    std::filesystem::path folder_;
    std::filesystem::path log_;
    std::string problem_;
};

}  // namespace orvan::testing
