#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "link/device_link.h"
#include "link/operation_ui.h"
#include "link/write_log.h"

// orvan-cli --verify: after the operation, what it did is read back from the amplifiers.
// A frame lost on its way is never confirmed by the amplifier, so reading back is the only
// way to know that the tuning arrived.
namespace orvan {

// What an operation wrote, checked: every register it wrote is read back and compared
// with the last word sent there; what differs is sent once more and read again, and what
// still differs is told, a line each.
class WrittenCheck {
  public:
    // Starts noting every register write made on `link` when `enabled`; nothing at all
    // otherwise, so that a run without --verify is exactly what it always was.
    WrittenCheck(DeviceLink& link, bool enabled);
    ~WrittenCheck();
    WrittenCheck(const WrittenCheck&) = delete;
    WrittenCheck& operator=(const WrittenCheck&) = delete;

    // Checks what was written since construction, with the bar window. All as sent:
    // "verify: 746 registers read back, all as sent" on `out`, and nothing returned.
    // Otherwise each register that still differs (or could not be read) as a line
    // "orvan-cli: verify: …" on `err`, and the closing reason returned:
    // "<command>: 2 registers differ from what was sent after one retry". With
    // `storeAgain` (the operation ended by storing the settings) an amplifier that was
    // sent anything once more is told to store again, so that its memory keeps it too.
    std::optional<std::string> Run(const std::string& command, ProgressWindow& progress,
                                   std::ostream& out, std::ostream& err, bool storeAgain);

  private:
    DeviceLink& link_;
    bool enabled_;
    WriteLog log_;
};

// store --verify. Storing writes the store command registers alone, and what those read
// back tells nothing (the amplifier's memory cannot be read over the link). What the store
// kept is the amplifiers' settings as they held them, which the program read back before
// storing: so every amplifier is read back again and compared, setting by setting, with
// those values. All as before: "verify: AMP-1, AMP-2 read back after the store, every
// setting as before" on `out`. Otherwise each setting that reads back otherwise, or each
// amplifier that could not be read back whole, as a line on `err`, and the closing reason
// returned. Nothing is sent: a store only keeps settings, and must not change them.
std::optional<std::string> VerifyStore(DeviceLink& link, StatusWindow& status, std::ostream& out,
                                       std::ostream& err);

}  // namespace orvan
