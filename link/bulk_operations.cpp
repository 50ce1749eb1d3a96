/*
 * Runs the operations that touch a whole amplifier or all of them: storing in amplifier memory,
 * factory reset, copying channel 1 and sending everything. Each one asks its question first where
 * it has one, then changes the model, and only then talks to the link. The reset and the copy work
 * on the stored record while SendAll sends the working settings, so the record has to be shown on
 * the model between the two.
 */
#include "link/bulk_operations.h"

#include <string>

#include "link/register_writes.h"

namespace orvan {
namespace {

// One step of the bar and its percentage text; returns the position before the step.
int StepWithText(ProgressWindow& progress) {
    const int previous = progress.Step();
    progress.SetText(ProgressWindow::kPercentLine, std::to_string(previous) + "%");
    return previous;
}

int NibbleOf(const AmpModel& model, int address) {
    return model.AmpTable[address] & kIdentityAddressNibble;
}

bool IsAddressNibble(int nibble) {
    return nibble >= 1 && nibble <= kAddressCount;
}

// SendAll's bar: a phase's steps are skipped once the bar is full.
class PhaseBar {
  public:
    explicit PhaseBar(ProgressWindow& progress) : progress_(progress) {}

    void Phase(const std::string& text, int steps) {
        progress_.SetText(ProgressWindow::kStepLine, text);
        // last_ is the bar's position before its latest step, so steps stop once one has been made
        // from 100.
        for (int i = 0; i < steps && last_ < 100; ++i) {
            last_ = StepWithText(progress_);
        }
    }
    void First() { last_ = StepWithText(progress_); }
    void Finish() {
        while (last_ < 100) {
            last_ = StepWithText(progress_);
        }
    }

  private:
    ProgressWindow& progress_;
    int last_ = 0;
};

// How far the bar moves once a step is sent, roughly in proportion to its frames: 92 in
// all for a five-channel amplifier, after the opening step.
int BarSteps(const TransmissionStep& step) {
    // Channels 1 and 2 make 2 + 2 + 1 + 2 and two times 12 for the equalisers, 31 in all; channels
    // 3 and 4 make 30, their level counting 1; channel 5 makes 2 + 4 + 1 + 24 = 31.
    const bool channelFive = IsSubChannel(step.FirstChannel);
    switch (step.Part) {
        case AmplifierPart::Level:
            return channelFive || step.FirstChannel == 1 ? 2 : 1;
        case AmplifierPart::Crossover:
            return channelFive ? 4 : 2;
        case AmplifierPart::Delay:
        case AmplifierPart::Phase:
            return 1;
        case AmplifierPart::Tone:
            return 2;
        case AmplifierPart::EqGain:
        case AmplifierPart::EqFrequency:
        case AmplifierPart::EqQ:
            return channelFive ? 8 : 4;
    }
    return 0;
}

}  // namespace

void SaveToAmpMemory(DeviceLink& link, const AmpModel& model, int address) {
    if (AmpModel::IsAddress(address)) {
        link.WriteRegisters(StoreWrites(TargetAt(model, address)));
    }
}

void MemorySaveLoop(DeviceLink& link, const AmpModel& model, ProgressWindow& progress) {
    progress.Open();
    // The number in the step text: the first amplifier present until a store has been made, then
    // the one stored last.
    int shown = 0;
    for (int address = 1; address <= kAddressCount; ++address) {
        if (IsAddressNibble(NibbleOf(model, address))) {
            shown = NibbleOf(model, address);
            break;
        }
    }
    // This opening step puts the bar one ahead, so pass n steps from position n and the loop ends
    // with pass 100.
    if (progress.Step() < 100) {
        int cycle = 0;
        int next = 1;
        for (int pass = 1;; ++pass) {
            // Counts 1 to 10, then 0, a period of eleven passes: it is 2 at pass 2, is back to 0
            // at pass 11 and is 2 again at pass 13.
            cycle = cycle + 1 > 10 ? 0 : cycle + 1;
            progress.SetText(ProgressWindow::kStepLine, "Saving to AMP-" + std::to_string(shown));
            // Addresses 1..9 come round every eleventh pass; address 10 would come after
            // the bar is full, so it takes the last pass but one.
            const bool turn = next <= 9 ? cycle == 2 : next == 10 && pass == kAddressTenPass;
            if (turn) {
                // An address without an amplifier still uses up its turn, which keeps the others
                // on their fixed passes.
                if (IsAddressNibble(NibbleOf(model, next))) {
                    SaveToAmpMemory(link, model, next);
                    // The text was set earlier in this pass, so the new number appears from the
                    // next pass on.
                    shown = NibbleOf(model, next);
                }
                ++next;
            }
            const int previous = StepWithText(progress);
            // With 100 passes of 20 ms the loop takes about two seconds, however many amplifiers
            // are present.
            link.Time().Wait(kMemorySavePassMs);
            if (previous >= 100) {
                break;
            }
        }
    }
    progress.Close();
}

bool SaveToAmplifiers(DeviceLink& link, const AmpModel& model, const OperationUi& ui) {
    if (ui.questions.Ask(kOrvanCaption, kSaveToAmpQuestion, Buttons::YesNo) != Answer::Yes) {
        return false;
    }
    MemorySaveLoop(link, model, ui.progress);
    return true;
}

Answer AskSaveOnExit(DeviceLink& link, const AmpModel& model, const OperationUi& ui) {
    const Answer answer = ui.questions.Ask(kOrvanCaption, kExitQuestion, Buttons::YesNoCancel);
    // No and Cancel both store nothing; the answer goes back so that the caller can tell them
    // apart.
    if (answer == Answer::Yes) {
        MemorySaveLoop(link, model, ui.progress);
    }
    return answer;
}

bool ResetToFactoryDefault(AmpModel& model, const OperationUi& ui) {
    if (ui.questions.Ask(kOrvanCaption, kFactoryDefaultQuestion, Buttons::YesNo) != Answer::Yes) {
        return false;
    }
    // Changes the record only. The working settings keep their old values until the caller shows
    // the record.
    model.ResetRecord(model.CurrentAddress);
    return true;
}

bool CopyChannelOneToAll(DeviceLink& link, AmpModel& model, const OperationUi& ui) {
    const AmpKind kind = model.KindOf(model.CurrentAddress);
    if (!link.IsOpen() || kind == AmpKind::FiveChannel || kind == AmpKind::Subwoofer) {
        ui.questions.Inform(kOrvanCaption, kLinkRefusal);
        return false;
    }
    if (ui.questions.Ask(kOrvanCaption, kLinkQuestion, Buttons::YesNo) != Answer::Yes) {
        return false;
    }
    // Puts edits still in the working settings into the record first; otherwise channel 1 would be
    // copied without them.
    model.StoreWorking();
    AmpRecord& record = model.Record(model.CurrentAddress);
    const ChannelSettings source = record.Channel(1);
    for (int channel = 2; channel <= 4; ++channel) {
        ChannelSettings& target = record.Channel(channel);
        // The assignment below replaces the whole channel, so the bypass has to be saved before it
        // and put back after.
        const bool keepBypass = target.EqBypass;
        target = source;
        target.EqBypass = keepBypass;
    }
    return true;
}

std::optional<SentAmplifier> FactoryDefault(DeviceLink& link, AmpModel& model,
                                            const OperationUi& ui) {
    if (!ResetToFactoryDefault(model, ui)) {
        return std::nullopt;
    }
    // SendAll reads the working settings, so without this step the values from before the reset
    // would go out. On a closed link the reset stays in the model and the result is empty.
    ShowAmplifierModel(model, model.CurrentAddress, true);
    return SendAll(link, model, ui.progress);
}

std::optional<SentAmplifier> LinkAllChannels(DeviceLink& link, AmpModel& model,
                                             const OperationUi& ui) {
    if (!CopyChannelOneToAll(link, model, ui)) {
        return std::nullopt;
    }
    // As in FactoryDefault, the changed record must reach the working settings before they are
    // sent.
    ShowAmplifierModel(model, model.CurrentAddress, true);
    return SendAll(link, model, ui.progress);
}

std::optional<SentAmplifier> SendAll(DeviceLink& link, const AmpModel& model,
                                     ProgressWindow& progress) {
    // Checked before the window opens, so a closed link shows no bar at all.
    if (!link.IsOpen()) {
        return std::nullopt;
    }
    progress.Open();
    PhaseBar bar(progress);
    bar.First();
    const AmpTarget amp = TargetAt(model, model.CurrentAddress);
    // The bar tells what has just been sent.
    SendWholeAmplifier(link, model.Working, amp,
                       [&](const TransmissionStep& step, StepMoment moment) {
                           if (moment == StepMoment::Sent) {
                               bar.Phase(TransmissionStepText(step, amp.Kind), BarSteps(step));
                           }
                       });
    // Makes up the steps the phases did not use. A two-channel amplifier accounts for only 1 + 31
    // of them, and the rest follow here until the text reads 100%.
    bar.Finish();
    progress.Close();
    return SentAmplifier{.Address = model.CurrentAddress, .Settings = model.Working};
}

}  // namespace orvan
