#pragma once

// Bounded reading and atomic replacement of small text files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvan {

// What reading a file found.
enum class FileReadStatus {
    kMissing,     // nothing there (or a parent folder is missing / not a folder)
    kRead,        // read whole
    kCapped,      // larger than the limit; only the first `limit` bytes were read
    kUnreadable,  // there, but not a regular file, or opening / reading failed
};

struct FileReadResult {
    FileReadStatus status = FileReadStatus::kMissing;
    std::string bytes;
};

// Reads at most `limit` bytes of the file at `path` (symbolic links followed). Never blocks
// on a FIFO or device: anything that is not a regular file is reported unreadable.
FileReadResult ReadFileCapped(const std::filesystem::path& path, std::size_t limit);

// Why a file read with `status` cannot be used, as one line naming the path -- "<path>: no
// such file", "<path>: cannot be read" or "<path>: <tooLarge>" -- or nothing when it was read
// whole.
std::optional<std::string> FileReadProblem(const std::filesystem::path& path, FileReadStatus status,
                                           std::string_view tooLarge);

// A text file the user named, read whole.
struct TextFileRead {
    std::optional<std::string> text;
    std::string error;  // one line naming the path (see FileReadProblem) when there is no text
};

// Reads the file at `path` when it holds at most `limit` bytes; a larger regular file is
// refused as `tooLarge` without being read.
TextFileRead ReadCappedTextFile(const std::filesystem::path& path, std::size_t limit,
                                std::string_view tooLarge);

// Follows the symbolic links at `path` (and their chains) to the path of the file itself,
// which need not exist yet. Returns an empty path for a loop or an unreadable link.
std::filesystem::path ResolveLinks(const std::filesystem::path& path);

// Replaces the file at `path` by `contents` so that a reader sees either the old file or the
// new one, never a half-written file: the bytes go into a fresh temporary file in the same
// folder, are flushed to the disk, and the temporary file is renamed over the original.
// A symbolic link is written through: its final target is replaced, the link stays.
// An existing file keeps its permission bits (and, as far as allowed, its owner); a new file
// gets 0666 less the umask. Returns false -- with the old file untouched and no temporary
// file left behind -- when the folder cannot be written, the target is not a regular file,
// or any write, flush or rename fails; `error`, when given, then says why (permission
// denied, no space left, not a directory, ...).
[[nodiscard]] bool ReplaceFileAtomically(const std::filesystem::path& path,
                                         std::string_view contents,
                                         std::error_code* error = nullptr);

// Where a replacement failed: checking the target, creating the temporary file, writing it,
// or renaming it over the target.
enum class ReplaceStep { kTarget, kTemporary, kWrite, kRename };
struct ReplaceFailure {
    std::error_code error;
    ReplaceStep step = ReplaceStep::kTarget;
};

// ReplaceFileAtomically, with a brand-new file private to its owner (0600) when
// `privateNewFile`; `failure` tells where and why it failed.
[[nodiscard]] bool ReplaceFileAtomically(const std::filesystem::path& path,
                                         std::string_view contents, bool privateNewFile,
                                         ReplaceFailure& failure);

}  // namespace orvan
