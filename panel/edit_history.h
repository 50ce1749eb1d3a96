#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "model/amp_model.h"
#include "model/amp_record.h"
#include "model/working_settings.h"

namespace orvan {

// Which of the two compared tunings of an amplifier is the one being heard and edited.
enum class AbSide : std::uint8_t { None, A, B };

// Everything an edit can change: the working settings, the records of every address, which
// amplifier and channels the panel shows, and the panel's indicators that are settings
// to the installer (band switches, EQ FLAT, EQ BYPASS) and the live side of the A/B
// comparison.
struct SettingsSnapshot {
    WorkingSettings Working;
    std::array<AmpRecord, kAddressCount> Records{};
    std::uint8_t CurrentAddress = 0;
    std::uint8_t ChannelMask = 0;
    bool EqFlatShown = false;
    bool EqBypassShown = false;
    std::array<bool, kEqBandCount> EqBandOnCh5{};
    std::array<bool, kEqBandCount> EqBandOnCh1to4{};
    AbSide AbLive = AbSide::None;
    friend bool operator==(const SettingsSnapshot&, const SettingsSnapshot&) = default;
};

// One user action that can be taken back: what it is called in the Edit menu ("CH3 gain",
// "apply settings file") and the settings before and after it.
struct EditStep {
    std::string Name;
    SettingsSnapshot Before;
    SettingsSnapshot After;
};

// The steps of a run, for undo and redo. A new step drops whatever could be redone; the
// oldest steps go once there are more than kLimit.
class EditHistory {
  public:
    static constexpr std::size_t kLimit = 500;

    void Push(EditStep step);
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // The names of the steps Undo and Redo would take ("" when there is none).
    std::string UndoName() const { return undo_.empty() ? std::string() : undo_.back().Name; }
    std::string RedoName() const { return redo_.empty() ? std::string() : redo_.back().Name; }
    // Takes the step to undo and keeps it for redo; nothing when there is none.
    std::optional<EditStep> TakeUndo();
    // Takes the step to redo and keeps it for undo; nothing when there is none.
    std::optional<EditStep> TakeRedo();
    // Every step gone, to undo and to redo.
    void Clear() {
        undo_.clear();
        redo_.clear();
    }
    std::size_t UndoCount() const { return undo_.size(); }
    std::size_t RedoCount() const { return redo_.size(); }

  private:
    std::deque<EditStep> undo_;
    std::deque<EditStep> redo_;
};

}  // namespace orvan
