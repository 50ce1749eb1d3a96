#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/amplifier_check.h"
#include "link/channel_transmission.h"
#include "link/device_link.h"
#include "link/groups.h"
#include "link/operation_ui.h"
#include "panel/control_view.h"
#include "panel/edit_fields.h"
#include "panel/edit_history.h"
#include "panel/panel_keys.h"
#include "panel/panel_state.h"
#include "panel/panel_view.h"

namespace orvan {

class Dispatcher;

// The drag distance of the common desktops, for a panel without a desktop that says its own.
inline constexpr int kDragStartDistance = 10;

// What a slider reports when it moves. Page steps and the end of a scroll are not
// edits: the value has already been taken from the moves before them.
enum class SliderNotification {
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    ThumbPosition,
    ThumbTrack,
    Top,
    Bottom,
    EndScroll,
};

// Everything the control panel decides: the selection of amplifier and channels, the
// edit fields and their highlight, the clicks on the drawn labels, the drag gesture and
// the page refreshes. It changes the amplifier model, tells the amplifier through the
// dispatcher and the register writes, keeps what each send told the amplifier, and offers
// every control's text, look and position as plain values. The window forwards its events here and
// paints what it reads back.
//
// The whole-amplifier operations tell what they did; the panel keeps it (TakeWholeSends),
// or runs them itself where a page refresh comes between changing the record and sending
// it (FactoryDefault, LinkAllChannels).
class ControlPanel final {
  public:
    ControlPanel(DeviceLink& link, Dispatcher& dispatcher, PanelView* view = nullptr);
    ~ControlPanel();
    ControlPanel(const ControlPanel&) = delete;
    ControlPanel& operator=(const ControlPanel&) = delete;

    void SetView(PanelView* view) { view_ = view != nullptr ? view : &quietView_; }

    // Start-up: the panel's and the crossover page's start values, before any record is
    // loaded; then, once the current amplifier is loaded, the availability of every
    // control as the pages are first built.
    void PutStartValues();
    void BuildPages();

    const PanelState& State() const { return state_; }
    AmpModel& Model() { return link_.Model(); }
    const AmpModel& Model() const { return link_.Model(); }

    // What the controls show. Ids outside the panel's controls give an empty view.
    EditBoxView EditBox(int editId) const;
    SliderView Slider(int sliderId) const;
    std::vector<TitleView> Titles() const { return MakeTitleViews(state_.ActivePanel); }
    std::vector<LabelView> Labels() const { return MakeLabelViews(Model(), state_); }

    // Editing. FocusEditBox is what an edit box getting the focus does: the field takes
    // the highlight only when its controls are available; returns whether it did.
    void SelectField(int field);
    bool FocusEditBox(int editId);
    // The edit box of the focused field (what Enter reads), 0 when no field is focused.
    int FocusedEditId() const;
    void SliderMoved(int sliderId, SliderNotification code, int position);
    void DragStep(bool up);
    // Enter: applies the focused box's text and sends the field at once. The view then
    // puts EditBox() of the focused field back into the box, also when the text did not
    // change (a rejected text shows the old value again).
    void ApplyTypedValue(std::string_view text);
    void ApplyMasterLevel(int code);

    // The mouse over the panel surface (not over an edit box or slider).
    void MouseDown(int x, int y);
    void MouseUp();
    void MouseMove(int x, int y);
    // How far (|dx| + |dy|, in pixels) the pointer must go from a press on bare panel before
    // the drag changes the highlighted value: the desktop's drag distance.
    void SetDragStartDistance(int pixels) { dragStartDistance_ = pixels; }
    int DragStartDistance() const { return dragStartDistance_; }

    // The keyboard. Tab and Shift+Tab move a focus through the fields and the clickable
    // labels (FocusOrder); a field reached so is highlighted as a click on its box
    // highlights it, and nothing is sent. KeyPress carries out what a key does to the
    // focused item (EffectOfKey) and returns false when it does nothing there.
    const std::optional<FocusStop>& KeyFocus() const { return state_.KeyFocus; }
    bool MoveKeyFocus(bool forward);
    void ClearKeyFocus() { state_.KeyFocus.reset(); }
    bool KeyPress(PanelKey key);
    // A key step of a field: the value moves `steps` points up (negative: down), sent
    // exactly as as many key steps of its slider would send it in one, as one step of
    // the history. A field without a slider moves as a drag moves it. Nothing at an end.
    void StepField(int field, int steps);
    // A label pressed from the keyboard: what a click on it does, press and release.
    void PressLabel(LabelId label);

    // Selection.
    void SelectAmplifier(int address);
    void SwitchToAmplifier(int address);
    void ChannelClick(int channel);
    void MuteClick(int channel);
    void SetActivePanel(skin::PanelId panel);

    // The crossover page and the equaliser buttons.
    void SubsonicClick();
    void EqFlatClick();
    void EqBypassClick();
    void FamilyClick(int family);  // kFamilyButterworth, kFamilyLinkwitzRiley, kFamilyBessel
    void SlopeClick(int slope);    // 1..4 = 6, 12, 18, 24 dB per octave
    void OnOffClick();
    void HighPassClick();
    void LowPassClick();
    void BandPassClick();
    void BandClick(int band);

    // Loading an amplifier and bringing the pages in line with the working settings.
    void ShowAmplifier(int address, bool full);
    void RefreshGainPage();
    void RefreshCrossoverPage();
    void RefreshDelayPage();
    void RefreshTonePage();
    void RefreshEqPages();

    // Undo and redo. Every user action is one step: a slider drag up to its release, a
    // mouse drag on a value up to the button's release, an Enter, a click that changes a
    // setting, and the operations the window wraps in BeginStep/FinishStep. Undo and redo
    // put the settings back, switch to the step's amplifier and channels, and send exactly
    // the groups that differ.
    const EditHistory& History() const { return history_; }
    void Undo();
    void Redo();
    // A step of the window's own (an operation such as applying a settings file): the
    // settings before BeginStep and after FinishStep make it; nothing changed, no step.
    // A step still open (a slider being dragged) is finished first.
    void BeginStep(std::string name);
    void FinishStep();
    // The amplifiers were found and read back anew: the steps and the A/B slots hold
    // settings of what the panel showed before, and undoing one would send those over what
    // the amplifiers were just read to hold. They go; a copied channel stays (pasting it is
    // a new edit of its own).
    void ForgetEdits();

    // A/B comparison of one amplifier. Storing as A or B keeps the settings of the shown
    // amplifier in that slot and makes it the live side; switching keeps the live side's
    // settings (edits included) in its slot and puts the other slot's settings on the
    // amplifier, sending only the groups in which they differ. Storing for another
    // amplifier than the pair's starts a new pair. Switching is an undoable step.
    void StoreAb(AbSide side);
    bool CanSwitchAb() const;
    void SwitchAb();
    AbSide AbLive() const { return abLive_; }
    bool AbStored(AbSide side) const;
    int AbAddress() const { return abAddress_; }

    // Copy and paste of one channel: copying keeps the settings of the edited channel (the
    // lowest selected one); pasting puts them on the selected channels of the shown
    // amplifier, as far as each channel has them, within its ranges, as one step.
    bool CopyChannel();
    // An edit made away from the panel's controls (fitted or imported EQ bands, delays from
    // distances): `change` edits a copy of the working settings of the amplifier shown; the
    // result is shown and sent, only the groups that differ, as one step named `name`.
    void ApplyEdit(std::string name, const std::function<void(WorkingSettings&)>& change);
    // A check read the amplifiers back and found them holding other values than the panel
    // shows (`found`: per amplifier, what it holds and the groups that differ). The panel's
    // values go out for exactly those groups, as one step named `name`; its undo puts back
    // what the amplifiers held, on them and on the panel.
    void SendWhereAmplifiersDiffer(std::string name, const std::vector<AmplifierFinding>& found);
    bool CanPaste() const { return clip_.has_value(); }
    int CopiedChannel() const { return clip_ ? clip_->Channel : 0; }
    void PasteChannel();

    // Sends a group to the shown amplifier now, or once the live wait is over, and keeps
    // what the amplifier was told: a mute ended by a level that differs from the muted one,
    // the crossover modes the page's words stand for, the EQ FLAT indicator switched off
    // once a band gain of the lowest selected channel is not flat, the band frequencies
    // and Qs a bypass kept back.
    void Send(Group group, GroupTarget target);
    void ScheduleSend(Group group, GroupTarget target);

    // The menu's whole-amplifier commands: the record of the current amplifier changed (see
    // ResetToFactoryDefault, CopyChannelOneToAll), shown on every page and painted, then
    // sent whole, and what it was sent kept.
    void FactoryDefault(const OperationUi& ui);
    void LinkAllChannels(const OperationUi& ui);
    // Keeps what an operation on whole amplifiers did, in its order: what each amplifier
    // was sent, then the switch to the amplifier it names.
    void TakeWholeSends(const WholeSends& done);
    // The same for an operation that may not have run; whether it did.
    bool TakeWholeSends(const std::optional<WholeSends>& done);

  private:
    // A click or Enter: one step from construction to destruction.
    class ClickStep {
      public:
        ClickStep(ControlPanel& panel, std::string name);
        ~ClickStep();
        ClickStep(const ClickStep&) = delete;
        ClickStep& operator=(const ClickStep&) = delete;

      private:
        ControlPanel& panel_;
    };
    struct OpenStep {
        std::string Name;
        SettingsSnapshot Before;
    };
    struct CopiedChannelSettings {
        int Channel = 0;
        ChannelSettings Settings;
        bool Bypass = false;
        std::uint16_t Phase = 0;
    };
    struct AbTuning {
        SettingsBlocks Blocks;
        std::array<bool, kChannelCount> Bypass{};
    };

    // Sending, and keeping what the amplifier was told (control_panel_sends.cpp).
    AmpTarget ShownTarget() const;
    void NoteSent(const GroupChange& change);
    void NoteBandSent(const GroupChange& change);
    // The EQ FLAT indicator goes out once a band gain of the lowest selected channel, as
    // `sent` has it, is no longer flat.
    void ClearFlatIfBandsNotFlat(const WorkingSettings& sent);
    void ClearEqFlat();
    // The amplifier at `address` was sent every setting from `sent`.
    void AmplifierSent(int address, const WorkingSettings& sent);
    // The current amplifier's record shown on every page and painted, then sent whole.
    void ShowAndSendWhole(ProgressWindow& progress);
    // A band frequency or Q of a bypassed channel that was not sent.
    void EqBandHeldBack(int channel, int band, EqBandValue value);
    // The mute click: level 0 while muted (remembering the level), else the working level.
    void SendLevelOrMute(int channel);
    // A band gain of a channel of the shown amplifier, as the panel shows it or flat.
    void SendEqGain(int channel, int band, bool asShown);

    SettingsSnapshot Capture() const;
    // The copied channel's settings on the `targets` channels, as far as each has them.
    static void PasteInto(WorkingSettings& working, const CopiedChannelSettings& clip,
                          std::uint8_t targets);
    // Makes the model hold `target` and sends the amplifiers what differs. Exact: the
    // panel's indicators come from the target too (undo, redo); otherwise they are
    // worked out from the settings, as after loading them.
    void Restore(const SettingsSnapshot& target, bool exact);
    // What Restore sends the shown amplifier: the groups that differ, and the channels
    // whose level or mute goes out as the mute click sends it.
    struct ShownChanges {
        std::vector<GroupChange> Changes;
        std::vector<int> Levels;
    };
    std::uint8_t MasterLevelReach(int address, bool masterLevel) const;
    void RestoreOtherAmplifiers(const SettingsSnapshot& target, bool masterLevel);
    ShownChanges ShownChangesFor(const SettingsSnapshot& target, bool masterLevel);
    void RefreshRestored(const SettingsSnapshot& target, bool exact);
    void SendToOtherAmplifier(int address, const std::vector<GroupChange>& changes);
    // The all-amplifier level write, with the shown amplifier's levels as `shown` has them.
    void SendEveryAmplifiersLevels(const WorkingSettings& shown);
    // "CH1,CH2": the selected channels an edit of the field changes.
    std::string ChannelsText(std::uint8_t mask) const;
    std::string FieldStepName(const EditField& field) const;
    std::string SelectedStepName(const char* what) const;

    const EditField* FocusedEditField() const;
    bool Available(const EditField& field) const;
    AmpKind ShownKind() const;
    void RefreshEqAvailability();
    void SwitchTo(int address, bool byClick);
    void RememberMutes();
    void RestoreMutes();
    void SelectSlope(int slope);
    void ComposeAndSend(Group group);
    void SendEqBands(int channel, bool neutral);
    void SendBandSwitch(int channel, int band, bool on);
    // The band frequencies and Qs of a channel of the shown amplifier that waited for its
    // bypass to end.
    void SendHeldBackBands(int channel);
    // Of `changes` for `address`, the band frequencies and Qs of channels bypassed after
    // them wait (and are noted); a channel whose bypass they end gets those that waited.
    void HoldBackBypassedBands(int address, std::vector<GroupChange>& changes,
                               const std::array<bool, kChannelCount>& bypassedBefore,
                               const std::array<bool, kChannelCount>& bypassedAfter);
    void SetEqGainsFlat();
    int ChannelMaskAfterClick(int channel) const;

    DeviceLink& link_;
    Dispatcher& dispatcher_;
    PanelView quietView_;
    PanelView* view_ = &quietView_;
    PanelState state_;
    EditHistory history_;
    std::optional<OpenStep> openStep_;
    std::optional<CopiedChannelSettings> clip_;
    int abAddress_ = 0;
    AbSide abLive_ = AbSide::None;
    std::optional<AbTuning> abSlots_[2];
    int dragStartDistance_ = kDragStartDistance;
};

}  // namespace orvan
