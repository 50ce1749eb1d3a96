// Settings files (.zov). The input is the text of a file; it is read into a model with
// every kind of amplifier (and some unknown or empty addresses), then saved over itself the
// way the program updates an existing file, and read again.
//
// Properties: reading never crashes whatever the file holds; what was read is what a
// re-read of the saved file gives, for every address; saving what was read a second time
// writes the same file.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/file_access.h"
#include "files/profile_file.h"
#include "files/zov_file.h"
#include "fuzz/fuzz_check.h"
#include "model/amp_model.h"

namespace {

using orvan::AmpModel;
using orvan::fuzz::Check;

// Identity words: 5ch, 4ch, 2ch, sub, an unknown kind, nothing, then the same again with
// other channel-pair bits.
constexpr std::array<std::uint16_t, orvan::kAddressCount> kIdentities = {
    0x0341, 0x0352, 0x0163, 0x0074, 0x0385, 0x0000, 0x0047, 0x0258, 0x0F69, 0x007A};

AmpModel MakeModel() {
    AmpModel model;
    for (int address = 1; address <= orvan::kAddressCount; ++address) {
        model.AmpTable[address] = kIdentities[address - 1];
        model.ResetRecord(address);
    }
    // No current address: saving then stores no working settings over what was read.
    model.CurrentAddress = 0;
    return model;
}

// One file per fuzzing process, in memory where the system has such a folder: every input
// is saved twice, and a disk would make that the slowest part of the run.
const std::filesystem::path& ScratchFile() {
    static const std::filesystem::path path = [] {
        const char* shm = "/dev/shm";
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::is_directory(shm, error)
                                                 ? std::filesystem::path(shm)
                                                 : std::filesystem::temp_directory_path();
        return folder / ("orvan-fuzz-zov-" + std::to_string(::getpid()) + ".zov");
    }();
    static const bool cleanup = [] {
        return std::atexit([] {
                   std::error_code error;
                   std::filesystem::remove(ScratchFile(), error);
               }) == 0;
    }();
    (void)cleanup;
    return path;
}

std::string ReadAll(const std::filesystem::path& path) {
    return orvan::ReadFileCapped(path, orvan::ProfileDocument::kMaxFileBytes).bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& path = ScratchFile();
    const std::string_view text = orvan::fuzz::AsText(data, size);

    AmpModel read = MakeModel();
    const orvan::ProfileDocument document = orvan::ProfileDocument::Parse(text);
    for (int address = 0; address <= orvan::kAddressCount + 1; ++address) {
        orvan::ReadAmpSection(read, address, document);
    }

    Check(orvan::ReplaceFileAtomically(path, text), "scratch file written");
    AmpModel saved = read;
    Check(orvan::SaveSettingsFile(saved, path), "a read file can be saved over");
    Check(saved.Records == read.Records, "saving leaves the records alone");
    const std::string first = ReadAll(path);

    AmpModel reread = MakeModel();
    orvan::ReadSettingsFile(reread, path);
    Check(reread.Records == read.Records, "a saved file reads back to what was saved");

    Check(orvan::SaveSettingsFile(reread, path), "saving again works");
    Check(ReadAll(path) == first, "saving the same settings again writes the same file");
    return 0;
}
