#include "link/channel_transmission.h"

#include <bit>
#include <initializer_list>
#include <string>

#include "link/write_commands.h"
#include "model/channel_names.h"
#include "model/crossover.h"

namespace orvan {
namespace {

void RestoreShownChannel(AmpModel& model) {
    const unsigned selected = model.ChannelMask & kAllChannels;
    if (selected != 0) {
        RestorePanelState(model, model.CurrentAddress, std::countr_zero(selected) + 1);
    }
}

void SendCrossoverHalf(DeviceLink& link, const TransmissionStep& step, int side) {
    AmpModel& model = link.Model();
    for (int channel = step.FirstChannel; channel <= step.LastChannel; ++channel) {
        RestorePanelState(model, model.CurrentAddress, channel);
        WriteCrossoverType(link, channel);
        WriteCrossoverFrequency(link, channel, side);
    }
}

// Each channel's words and low-pass frequency, then each channel's words again and
// high-pass frequency.
void SendCrossovers(DeviceLink& link, const TransmissionStep& step) {
    WorkingSettings& working = link.Model().Working;
    working.LastPassHp = false;
    SendCrossoverHalf(link, step, 0);
    working.LastPassHp = true;
    SendCrossoverHalf(link, step, kHighPassSide);
    RestoreShownChannel(link.Model());
}

void SendTone(DeviceLink& link, int channel) {
    WriteToneFrequency(link, channel, kBassShelf);
    WriteToneGain(link, channel, kBassShelf);
    WriteToneFrequency(link, channel, 0);
    WriteToneGain(link, channel, 0);
}

void SendEqGains(DeviceLink& link, int channel) {
    const ChannelSettings& settings = link.Model().Working.Channel(channel);
    for (int band = 1; band <= kEqBandCount; ++band) {
        const bool on = IsEqBandOn(settings.EQ_Status, band);
        WriteEqGain(link, channel, 16 * band, false,
                    on ? settings.Band(band).EQ_Gain : kFlatEqGainCode);
    }
}

void SendEqFrequencies(DeviceLink& link, int channel) {
    const ChannelSettings& settings = link.Model().Working.Channel(channel);
    for (int band = 1; band <= kEqBandCount; ++band) {
        WriteEqFrequency(link, channel, 16 * band, false, settings.Band(band).EQ_Freq);
    }
}

void SendEqQs(DeviceLink& link, int channel) {
    const ChannelSettings& settings = link.Model().Working.Channel(channel);
    for (int band = 1; band <= kEqBandCount; ++band) {
        WriteEqQ(link, channel, 16 * band, false, settings.Band(band).EQ_Q);
    }
}

void SendStep(DeviceLink& link, const TransmissionStep& step) {
    const auto eachChannel = [&](void (*send)(DeviceLink&, int)) {
        for (int channel = step.FirstChannel; channel <= step.LastChannel; ++channel) {
            send(link, channel);
        }
    };
    switch (step.Part) {
        case AmplifierPart::Level:
            eachChannel(WriteLevel);
            break;
        case AmplifierPart::Crossover:
            SendCrossovers(link, step);
            break;
        case AmplifierPart::Delay:
            eachChannel(WriteDelay);
            break;
        case AmplifierPart::Tone:
            eachChannel(SendTone);
            break;
        case AmplifierPart::Phase:
            WritePhase(link);
            break;
        case AmplifierPart::EqGain:
            eachChannel(SendEqGains);
            break;
        case AmplifierPart::EqFrequency:
            eachChannel(SendEqFrequencies);
            break;
        case AmplifierPart::EqQ:
            eachChannel(SendEqQs);
            break;
    }
}

void AddPairSteps(std::vector<TransmissionStep>& steps, int first) {
    const int second = first + 1;
    for (AmplifierPart part : {AmplifierPart::Level, AmplifierPart::Crossover, AmplifierPart::Delay,
                               AmplifierPart::Tone}) {
        steps.push_back({part, first, second});
    }
    for (int channel : {first, second}) {
        for (AmplifierPart part :
             {AmplifierPart::EqGain, AmplifierPart::EqFrequency, AmplifierPart::EqQ}) {
            steps.push_back({part, channel, channel});
        }
    }
}

void AddChannelFiveSteps(std::vector<TransmissionStep>& steps) {
    for (AmplifierPart part :
         {AmplifierPart::Level, AmplifierPart::Crossover, AmplifierPart::Phase,
          AmplifierPart::EqGain, AmplifierPart::EqFrequency, AmplifierPart::EqQ}) {
        steps.push_back({part, 5, 5});
    }
}

const char* PartText(AmplifierPart part) {
    switch (part) {
        case AmplifierPart::Level:
            return "Gain Level.";
        case AmplifierPart::Crossover:
            return "Xover.";
        case AmplifierPart::Delay:
            return "DelayTime.";
        case AmplifierPart::Tone:
            return "Tone.";
        case AmplifierPart::Phase:
            return "Phase.";
        case AmplifierPart::EqGain:
            return "EQ Gain.";
        case AmplifierPart::EqFrequency:
            return "EQ Freq.";
        case AmplifierPart::EqQ:
            return "EQ Q.";
    }
    return "";
}

}  // namespace

std::vector<TransmissionStep> TransmissionSteps(AmpKind kind) {
    std::vector<TransmissionStep> steps;
    if (HasChannelsOneTwo(kind)) {
        AddPairSteps(steps, 1);
    }
    if (HasChannelsThreeFour(kind)) {
        AddPairSteps(steps, 3);
    }
    if (HasChannelFive(kind)) {
        AddChannelFiveSteps(steps);
    }
    return steps;
}

void SendWholeAmplifier(DeviceLink& link, const TransmissionProgress& progress) {
    const AmpModel& model = link.Model();
    for (const TransmissionStep& step : TransmissionSteps(model.KindOf(model.CurrentAddress))) {
        if (progress) {
            progress(step, StepMoment::Starting);
        }
        SendStep(link, step);
        if (progress) {
            progress(step, StepMoment::Sent);
        }
    }
}

std::string TransmissionStepText(const TransmissionStep& step, AmpKind kind) {
    std::string subject;
    if (IsSubChannel(step.FirstChannel)) {
        subject = SubChannelStepName(kind == AmpKind::Subwoofer) + " ";
    } else if (step.LastChannel != step.FirstChannel) {
        subject = ChannelPairStepName(step.FirstChannel, step.LastChannel) + " ";
    } else {
        subject = ChannelName(step.FirstChannel, ChannelNameFormat::Step) + " ";
    }
    return subject + PartText(step.Part);
}

}  // namespace orvan
