#include <optional>
#include <string_view>

#include "link/dispatcher.h"
#include "panel/control_panel.h"
#include "panel/field_values.h"

namespace orvan {
namespace {

// Typed text is read from the box's first 19 characters.
constexpr std::size_t kTypedTextLimit = 19;

// The all-amplifier gain reaches the channels an amplifier has: channel 5 of five-channel
// amplifiers and subwoofers, and each channel pair the amplifier reports as fitted.
template <typename Settings>
void SetMasterGains(Settings& settings, std::uint16_t identity, int code) {
    const std::uint8_t reached = MasterLevelChannels(identity);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if ((reached & ChannelBit(channel)) != 0) {
            settings.Channel(channel).Gain = static_cast<std::uint8_t>(code);
        }
    }
}

}  // namespace

void ControlPanel::SelectField(int field) {
    if (field == state_.FocusedField) {
        return;
    }
    state_.FocusedField = field;
    if (const EditField* selected = FindField(field)) {
        SetActivePanel(selected->Panel);
    }
    state_.PreviousField = field;
    if (field == kHighPassField || field == kLowPassField) {
        bool& lastPassHp = Model().Working.LastPassHp;
        const bool highPass = field == kHighPassField;
        if (lastPassHp != highPass) {
            lastPassHp = highPass;
            view_->RepaintWindow();
        }
    }
}

bool ControlPanel::FocusEditBox(int editId) {
    const EditField* field = FieldOfEdit(editId);
    // An unavailable box shows "N/A" read-only: it neither takes the highlight nor
    // becomes what drag and Enter act on. The all-amplifier gain is no exception.
    if (field == nullptr || !Available(*field)) {
        return false;
    }
    SelectField(field->Field);
    return true;
}

void ControlPanel::SliderMoved(int sliderId, SliderNotification code, int position) {
    if (code == SliderNotification::EndScroll) {
        FinishStep();  // the drag is over: one step, up to its last movement
        return;
    }
    if (code == SliderNotification::PageUp || code == SliderNotification::PageDown) {
        return;
    }
    const EditField* field = FieldOfSlider(sliderId);
    if (field == nullptr || !Available(*field)) {
        return;  // a disabled slider does not move
    }
    // A key or wheel step is a step of its own; a drag goes on until its release.
    std::optional<ClickStep> lineStep;
    if (code == SliderNotification::LineUp || code == SliderNotification::LineDown) {
        lineStep.emplace(*this, FieldStepName(*field));
    } else {
        BeginStep(FieldStepName(*field));
    }
    const int value = ValueAtSliderPosition(Model(), *field, position);
    StoreFieldValue(Model(), *field, value);
    SelectField(field->Field);
    if (field->Field == kMasterLevelField) {
        ApplyMasterLevel(value);
    }
    ScheduleSend(field->Group, field->SentTo);
}

void ControlPanel::DragStep(bool up) {
    const EditField* field = FocusedEditField();
    if (field == nullptr || !Available(*field)) {
        return;
    }
    BeginStep(FieldStepName(*field));  // finished by the button's release
    const int value = StepFieldValue(Model(), *field, ShownValue(Model(), *field), up);
    StoreFieldValue(Model(), *field, value);
    if (field->Field == kMasterLevelField) {
        ApplyMasterLevel(value);
    }
    ScheduleSend(field->Group, field->SentTo);
}

void ControlPanel::ApplyTypedValue(std::string_view text) {
    const EditField* field = FocusedEditField();
    if (field == nullptr || field->Parser == FieldParser::None || !Available(*field)) {
        return;
    }
    const ClickStep step(*this, FieldStepName(*field));
    const int fallback = ShownValue(Model(), *field);
    // A value between two grid points would play as one of them while the box, the record
    // and the file said another; it is put on the grid here, so all of them say what plays.
    const int value = SnapFieldValue(
        *field, ParseFieldText(Model(), *field, text.substr(0, kTypedTextLimit), fallback));
    StoreFieldValue(Model(), *field, value);
    // Sent at once, also when the text was rejected: the amplifier gets the value the box
    // now shows again. A pending slider or drag group stays pending.
    Send(field->Group, field->SentTo);
}

void ControlPanel::ApplyMasterLevel(int code) {
    AmpModel& model = Model();
    if (AmpModel::IsAddress(model.CurrentAddress)) {
        const std::uint16_t identity = model.AmpTable[model.CurrentAddress];
        SetMasterGains(model.Working, identity, code);
        SetMasterGains(model.Record(model.CurrentAddress), identity, code);
        // Every channel it reaches plays at that level, a muted one too: the mute is over
        // now, not only once the level has gone out, so that the gain labels light at once
        // and a click on one mutes rather than "unmutes" a channel that already plays.
        const std::uint8_t reached = MasterLevelChannels(identity);
        bool unmuted = false;
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            if ((reached & ChannelBit(channel)) != 0 && model.Working.IsMuted(channel)) {
                model.Working.IsMuted(channel) = false;
                unmuted = true;
            }
        }
        if (unmuted) {
            view_->RedrawPanels();
        }
    }
    for (int address = 1; address <= kAddressCount; ++address) {
        SetMasterGains(model.Record(address), model.AmpTable[address], code);
    }
}

}  // namespace orvan
