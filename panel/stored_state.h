#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/amp_model.h"

// Whether the amplifiers (and the settings file last opened or saved) hold what the window
// shows. An installer who closes the window, or drives home, believing the tuning is kept
// loses it when it was only ever sent live; these values let the window say so.
namespace orvan {

// One record per address 1..10 (address a at index a - 1).
using HeldRecords = std::array<AmpRecord, kAddressCount>;

// What every address would hold in its own memory if it stored now: the records, with the
// settings being edited stored into the current address as AmpModel::StoreWorking stores
// them (a muted channel holds level 0). The model itself is left as it is.
HeldRecords HeldSettings(const AmpModel& model);

// The addresses (ascending) whose held settings differ from `baseline` in anything the
// amplifier would be sent, over the channels its kind has. Only addresses where an
// amplifier answered are looked at; while none answered, the current address stands for
// the amplifier edited offline, with the kind the panel edits.
std::vector<int> AddressesThatDiffer(const AmpModel& model, const HeldRecords& baseline);

// What the caption says besides the program's name.
struct CaptionState {
    std::string_view FileName;  // the settings file last opened or saved; empty for none
    bool Offline = false;       // no amplifier can be reached
    bool NotStored = false;     // the amplifiers' memory or that file differ from the window
};

// "<program> — <file> — offline*", each part only when it applies.
std::string WindowCaption(std::string_view program, const CaptionState& state);

inline constexpr const char* kNotStoredPrefix = "Not stored in the amplifiers: ";
// "Not stored in the amplifiers: AMP-1, AMP-3"; empty when `addresses` is.
std::string NotStoredText(const std::vector<int>& addresses);

// What the window knows of each amplifier found beyond the values it shows: whether the
// amplifier got everything the window sent it, whether its memory holds what the window
// shows, and whether start-up read its values back at all. Lost frames leave an amplifier
// out of step with the panel although no value on the panel changed, so comparing the
// values alone would call it stored.
class StoredAmplifiers {
  public:
    // Start-up read the amplifiers back: their memory holds what the records now hold.
    // Those in `unread` did not come back whole: neither their registers nor their memory
    // are known to hold what the panel shows.
    void TakeStartUp(const AmpModel& model, const std::vector<int>& unread);
    // Whether start-up has run; before it there is nothing to compare with.
    bool Known() const { return memory_.has_value(); }

    // Frames meant for these amplifiers did not arrive: they are out of step with the panel
    // until they are sent every setting again.
    void Missed(const std::vector<int>& addresses);
    // These were sent every setting and all of it arrived: in step again.
    void SentWhole(const std::vector<int>& addresses);
    // The records of these were replaced as a whole (a settings file, factory values): the
    // panel no longer shows values start-up failed to read for them.
    void Replaced(const std::vector<int>& addresses);
    // These stored their settings in their own memory and every frame of it arrived. One
    // out of step stored what it holds, not what the panel shows: its memory is unknown
    // until it is stored again once in step.
    void Stored(const AmpModel& model, const std::vector<int>& addresses);
    // A store for these did not arrive whole: their memory holds what it held, or, for one
    // out of step, something unknown.
    void StoreMissed(const std::vector<int>& addresses);

    // The amplifiers found whose memory may not hold what the window shows, ascending: the
    // values differ from what the memory holds, or the amplifier is out of step, or its
    // memory is unknown. Offline, the current address as AddressesThatDiffer treats it.
    std::vector<int> NotStored(const AmpModel& model) const;
    // The amplifiers whose values start-up could not read back and that the panel still
    // shows those values for, ascending.
    std::vector<int> Unread() const;

  private:
    using Flags = std::bitset<kAddressCount>;
    static std::vector<int> Listed(const Flags& flags);

    std::optional<HeldRecords> memory_;
    Flags outOfStep_;
    Flags memoryUnknown_;
    Flags unread_;
};

// The question before a file is written from the panel while it shows values start-up could
// not read back for `addresses` (not empty); `target` says what would be written, as it
// stands in the sentence ("the file", "Config_1.zov and the remote controller"):
//   "The values of AMP-2 were not read back from the amplifier; the file would hold the
//    panel's values for it. Save anyway?"
std::string NotReadBackQuestion(const std::vector<int>& addresses, std::string_view target);

}  // namespace orvan
