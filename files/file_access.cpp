#include "files/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

namespace orvan {

namespace {

namespace fs = std::filesystem;

// Linux gives up on link chains after 40 hops; so do we.
constexpr int kMaxLinkHops = 40;
constexpr int kTempNameAttempts = 100;
constexpr std::size_t kReadChunk = 64 * 1024;

// Closes a descriptor on every way out of a function.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    // Closes now and tells whether the close succeeded: on some file systems a failed
    // write only shows up here.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string RandomSuffix() {
    static constexpr std::string_view kAlphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string suffix(6, ' ');
    for (char& c : suffix) {
        c = kAlphabet[pick(generator)];
    }
    return suffix;
}

struct TempFile {
    int fd = -1;
    fs::path path;
};

// A new, exclusively created file next to the target. Mode 0666 lets the umask decide the
// permissions of a brand-new settings file, as for any file the user creates; 0600 keeps
// it to its owner.
TempFile CreateTempFile(const fs::path& folder, const fs::path& targetName, mode_t mode) {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        fs::path candidate = folder / ("." + targetName.string() + "." + RandomSuffix());
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            return {fd, std::move(candidate)};
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

// Gives the new file the old one's owner (when we may) and permission bits. The owner goes
// first because changing it clears set-id bits.
bool KeepAttributes(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        return false;
    }
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // Only a privileged user may give a file away; anyone else keeps their own file, so
        // a refusal is no failure (glibc's fortified fchown must have its result taken).
        [[maybe_unused]] const int given = ::fchown(fd, old.st_uid, old.st_gid);
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Makes the rename itself durable. The new file is complete whatever happens here, so a
// failure is not reported.
void SyncFolder(const fs::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
        (void)::fsync(dir.Get());
    }
}

}  // namespace

FileReadResult ReadFileCapped(const fs::path& path, std::size_t limit) {
    FileReadResult result;
    // O_NONBLOCK so that opening a FIFO does not wait for a writer; it does nothing to a
    // regular file.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) {
        result.status = (errno == ENOENT || errno == ENOTDIR) ? FileReadStatus::kMissing
                                                              : FileReadStatus::kUnreadable;
        return result;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.status = FileReadStatus::kUnreadable;
        return result;
    }
    // Read one byte past the limit to learn whether anything was left out.
    std::string& bytes = result.bytes;
    while (bytes.size() <= limit) {
        const std::size_t want = std::min(kReadChunk, limit + 1 - bytes.size());
        const std::size_t have = bytes.size();
        bytes.resize(have + want);
        const ssize_t got = ::read(file.Get(), bytes.data() + have, want);
        if (got < 0 && errno == EINTR) {
            bytes.resize(have);
            continue;
        }
        if (got < 0) {
            bytes.clear();
            result.status = FileReadStatus::kUnreadable;
            return result;
        }
        bytes.resize(have + static_cast<std::size_t>(got));
        if (got == 0) {
            break;
        }
    }
    result.status = FileReadStatus::kRead;
    if (bytes.size() > limit) {
        bytes.resize(limit);
        result.status = FileReadStatus::kCapped;
    }
    return result;
}

std::optional<std::string> FileReadProblem(const fs::path& path, FileReadStatus status,
                                           std::string_view tooLarge) {
    switch (status) {
        case FileReadStatus::kMissing:
            return path.string() + ": no such file";
        case FileReadStatus::kUnreadable:
            return path.string() + ": cannot be read";
        case FileReadStatus::kCapped:
            return path.string() + ": " + std::string(tooLarge);
        case FileReadStatus::kRead:
            break;
    }
    return std::nullopt;
}

TextFileRead ReadCappedTextFile(const fs::path& path, std::size_t limit,
                                std::string_view tooLarge) {
    std::error_code error;
    const bool regular = fs::is_regular_file(path, error);
    // Capped also when it grew past the limit after it was looked at.
    FileReadResult read = regular && fs::file_size(path, error) > limit
                              ? FileReadResult{FileReadStatus::kCapped, {}}
                              : ReadFileCapped(path, limit);
    if (auto problem = FileReadProblem(path, read.status, tooLarge)) {
        return {std::nullopt, *problem};
    }
    return {std::move(read.bytes), {}};
}

fs::path ResolveLinks(const fs::path& path) {
    fs::path current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            // Not a link (or not there yet): this is the file to write.
            return current;
        }
        std::array<char, 4096> buffer{};
        const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
            return {};
        }
        const fs::path target(std::string(buffer.data(), static_cast<std::size_t>(length)));
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return {};
}

bool ReplaceFileAtomically(const fs::path& path, std::string_view contents,
                           std::error_code* error) {
    ReplaceFailure failure;
    if (ReplaceFileAtomically(path, contents, false, failure)) {
        return true;
    }
    if (error != nullptr) {
        *error = failure.error;
    }
    return false;
}

bool ReplaceFileAtomically(const fs::path& path, std::string_view contents, bool privateNewFile,
                           ReplaceFailure& failure) {
    const auto fail = [&failure](ReplaceStep step, int code) {
        failure.step = step;
        failure.error = std::error_code(code != 0 ? code : EIO, std::generic_category());
        return false;
    };
    const fs::path target = ResolveLinks(path);
    if (target.empty()) {
        return fail(ReplaceStep::kTarget, ELOOP);
    }
    if (!target.has_filename()) {
        return fail(ReplaceStep::kTarget, EISDIR);
    }
    struct stat old {};
    bool existed = false;
    if (::stat(target.c_str(), &old) == 0) {
        // Renaming over a folder, device or FIFO would destroy it; that is never a save.
        if (!S_ISREG(old.st_mode)) {
            return fail(ReplaceStep::kTarget, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
        }
        existed = true;
    } else if (errno != ENOENT) {
        return fail(ReplaceStep::kTarget, errno);
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    TempFile temp = CreateTempFile(folder, target.filename(), privateNewFile ? 0600 : 0666);
    if (temp.fd < 0) {
        return fail(ReplaceStep::kTemporary, errno);
    }
    FileDescriptor file(temp.fd);
    int error = 0;
    const auto step = [&error](bool done) {
        if (!done && error == 0) {
            error = errno;
        }
        return done;
    };
    bool ok = step(!existed || KeepAttributes(file.Get(), old)) &&
              step(WriteAll(file.Get(), contents)) && step(::fsync(file.Get()) == 0);
    ok = step(file.Close()) && ok;
    if (!ok) {
        ::unlink(temp.path.c_str());
        return fail(ReplaceStep::kWrite, error);
    }
    if (!step(::rename(temp.path.c_str(), target.c_str()) == 0)) {
        ::unlink(temp.path.c_str());
        return fail(ReplaceStep::kRename, error);
    }
    SyncFolder(folder);
    return true;
}

}  // namespace orvan
