#include "link/bulk_operations.h"

#include <bit>
#include <string>

#include "link/channel_transmission.h"
#include "link/write_commands.h"
#include "model/crossover.h"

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

void SendPairPhases(DeviceLink& link, PhaseBar& bar, int first) {
    const int second = first + 1;
    const std::string pair =
        "Channel-(" + std::to_string(first) + " and " + std::to_string(second) + ") ";
    WriteLevel(link, first);
    WriteLevel(link, second);
    bar.Phase(pair + "Gain Level.", first == 1 ? 2 : 1);
    SendCrossovers(link, {first, second});
    bar.Phase(pair + "Xover.", 2);
    WriteDelay(link, first);
    WriteDelay(link, second);
    bar.Phase(pair + "DelayTime.", 1);
    SendTone(link, first);
    SendTone(link, second);
    bar.Phase(pair + "Tone.", 2);
    for (int channel : {first, second}) {
        const std::string name = "Channel-" + std::to_string(channel) + " EQ ";
        SendEqGains(link, channel);
        bar.Phase(name + "Gain.", 4);
        SendEqFrequencies(link, channel);
        bar.Phase(name + "Freq.", 4);
        SendEqQs(link, channel);
        bar.Phase(name + "Q.", 4);
    }
}

void SendChannelFivePhases(DeviceLink& link, PhaseBar& bar, AmpKind kind) {
    const std::string name = kind == AmpKind::Subwoofer ? "Channel Sub " : "Channel-5 ";
    WriteLevel(link, 5);
    bar.Phase(name + "Gain Level.", 2);
    SendCrossovers(link, {5});
    bar.Phase(name + "Xover.", 4);
    WritePhase(link);
    bar.Phase(name + "Phase.", 1);
    SendEqGains(link, 5);
    bar.Phase(name + "EQ Gain.", 8);
    SendEqFrequencies(link, 5);
    bar.Phase(name + "EQ Freq.", 8);
    SendEqQs(link, 5);
    bar.Phase(name + "EQ Q.", 8);
}

}  // namespace

void MemorySaveLoop(DeviceLink& link, ProgressWindow& progress) {
    AmpModel& model = link.Model();
    progress.Open();
    int shown = 0;
    for (int address = 1; address <= kAddressCount; ++address) {
        if (IsAddressNibble(NibbleOf(model, address))) {
            shown = NibbleOf(model, address);
            break;
        }
    }
    if (progress.Step() < 100) {
        int cycle = 0;
        int next = 1;
        for (int pass = 1;; ++pass) {
            cycle = cycle + 1 > 10 ? 0 : cycle + 1;
            progress.SetText(ProgressWindow::kStepLine, "Saving to AMP-" + std::to_string(shown));
            // Addresses 1..9 come round every eleventh pass; address 10 would come after
            // the bar is full, so it takes the last pass but one.
            const bool turn = next <= 9 ? cycle == 2 : next == 10 && pass == kAddressTenPass;
            if (turn) {
                if (IsAddressNibble(NibbleOf(model, next))) {
                    SaveToAmpMemory(link, next);
                    shown = NibbleOf(model, next);
                }
                ++next;
            }
            const int previous = StepWithText(progress);
            link.Time().Wait(kMemorySavePassMs);
            if (previous >= 100) {
                break;
            }
        }
    }
    progress.Close();
}

void SaveToAmplifiers(DeviceLink& link, const OperationUi& ui) {
    if (ui.questions.Ask(kOrvanCaption, kSaveToAmpQuestion, Buttons::YesNo) != Answer::Yes) {
        return;
    }
    MemorySaveLoop(link, ui.progress);
}

Answer AskSaveOnExit(DeviceLink& link, const OperationUi& ui) {
    const Answer answer = ui.questions.Ask(kOrvanCaption, kExitQuestion, Buttons::YesNoCancel);
    if (answer == Answer::Yes) {
        MemorySaveLoop(link, ui.progress);
    }
    return answer;
}

void FactoryDefault(DeviceLink& link, const OperationUi& ui) {
    if (ui.questions.Ask(kOrvanCaption, kFactoryDefaultQuestion, Buttons::YesNo) != Answer::Yes) {
        return;
    }
    AmpModel& model = link.Model();
    model.ResetRecord(model.CurrentAddress);
    link.Hooks().ShowAmplifier(model, model.CurrentAddress, true);
    link.Hooks().RepaintWindow();
    SendAll(link, ui.progress);
}

void LinkAllChannels(DeviceLink& link, const OperationUi& ui) {
    AmpModel& model = link.Model();
    const AmpKind kind = model.KindOf(model.CurrentAddress);
    if (!model.DeviceOpen || kind == AmpKind::FiveChannel || kind == AmpKind::Subwoofer) {
        ui.questions.Inform(kOrvanCaption, kLinkRefusal);
        return;
    }
    if (ui.questions.Ask(kOrvanCaption, kLinkQuestion, Buttons::YesNo) != Answer::Yes) {
        return;
    }
    model.StoreWorking();
    AmpRecord& record = model.Record(model.CurrentAddress);
    const ChannelSettings source = record.Channel(1);
    for (int channel = 2; channel <= 4; ++channel) {
        ChannelSettings& target = record.Channel(channel);
        const bool keepBypass = target.EqBypass;
        target = source;
        target.EqBypass = keepBypass;
    }
    link.Hooks().ShowAmplifier(model, model.CurrentAddress, true);
    link.Hooks().RepaintWindow();
    SendAll(link, ui.progress);
}

void SendAll(DeviceLink& link, ProgressWindow& progress) {
    AmpModel& model = link.Model();
    if (!model.DeviceOpen) {
        return;
    }
    progress.Open();
    PhaseBar bar(progress);
    bar.First();
    const AmpKind kind = model.KindOf(model.CurrentAddress);
    if (HasChannelsOneTwo(kind)) {
        SendPairPhases(link, bar, 1);
    }
    if (HasChannelsThreeFour(kind)) {
        SendPairPhases(link, bar, 3);
    }
    if (HasChannelFive(kind)) {
        SendChannelFivePhases(link, bar, kind);
    }
    bar.Finish();
    progress.Close();
}

}  // namespace orvan
