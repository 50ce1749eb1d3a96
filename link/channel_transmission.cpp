/*
 * Turns an amplifier's working settings into register writes and sends them in a fixed order of
 * steps. TransmissionSteps lays out the steps for the kind, SendWholeAmplifier walks them, and
 * TransmissionStepWrites builds the writes of one step just before they go out. A step names a
 * part and a range of channels, and TransmissionStepText makes the progress line from the same
 * two. The KeepOnModel pair works on the model alone, switching it to another amplifier once sends
 * are done.
 */
#include "link/channel_transmission.h"

#include <initializer_list>
#include <string>

#include "model/amp_kind.h"
#include "model/amp_record.h"
#include "model/channel_names.h"

namespace orvan {
namespace {

// Keeps the order of both lists, which is the order of sending. The two must be different lists,
// since a vector cannot insert a range of its own elements.
void Append(RegisterWrites& to, const RegisterWrites& more) {
    to.insert(to.end(), more.begin(), more.end());
}

RegisterWrites CrossoverHalf(const WorkingSettings& settings, AmpTarget amp,
                             const TransmissionStep& step, reg::Pass pass) {
    RegisterWrites writes;
    for (int channel = step.FirstChannel; channel <= step.LastChannel; ++channel) {
        const ChannelSettings& own = settings.Channel(channel);
        // The type words go ahead of the frequency for each channel, and they go out in both
        // halves, whichever pass is being built.
        Append(writes, OwnCrossoverTypeWrites(amp, channel, own));
        const bool highPass = pass == reg::Pass::HighPass;
        Append(writes, CrossoverFrequencyWrites(amp, channel, pass,
                                                highPass ? own.HP_Freq_B3 : own.LP_Freq_B1));
    }
    return writes;
}

RegisterWrites ToneWrites(const WorkingSettings& settings, AmpTarget amp, int channel) {
    const ToneSettings& tone = settings.Channel(channel).Tone;
    // Bass before treble, and within each shelf the frequency before the gain.
    RegisterWrites writes = ToneFrequencyWrites(amp, channel, Shelf::Bass, tone.Bass_Freq);
    Append(writes, ToneGainWrites(amp, channel, Shelf::Bass, tone.Bass_Gain));
    Append(writes, ToneFrequencyWrites(amp, channel, Shelf::Treble, tone.Treble_Freq));
    Append(writes, ToneGainWrites(amp, channel, Shelf::Treble, tone.Treble_Gain));
    return writes;
}

// Every band of a channel: the gain of a band switched off goes out flat; frequencies and
// Qs whatever the band switches say.
RegisterWrites BandWrites(const WorkingSettings& settings, AmpTarget amp, int channel,
                          EqBandValue which) {
    const ChannelSettings& own = settings.Channel(channel);
    RegisterWrites writes;
    for (int band = 1; band <= kEqBandCount; ++band) {
        const EqBand& values = own.Band(band);
        const bool on = IsEqBandOn(own.EQ_Status, band);
        // Only the value sent is flat: the gain set for a switched-off band stays in the settings
        // and goes out again once the band is on.
        const int value = which == EqBandValue::Gain ? (on ? values.EQ_Gain : kFlatEqGainCode)
                          : which == EqBandValue::Frequency ? values.EQ_Freq
                                                            : values.EQ_Q;
        Append(writes, EqBandWrites(amp, channel, band, which, value));
    }
    return writes;
}

RegisterWrites ChannelPartWrites(const WorkingSettings& settings, AmpTarget amp, AmplifierPart part,
                                 int channel) {
    const ChannelSettings& own = settings.Channel(channel);
    switch (part) {
        case AmplifierPart::Level:
            return LevelWrites(amp, channel, own.Gain);
        case AmplifierPart::Delay:
            return DelayWrites(amp, channel, own.Delay_Time);
        case AmplifierPart::Tone:
            return ToneWrites(settings, amp, channel);
        case AmplifierPart::EqGain:
            return BandWrites(settings, amp, channel, EqBandValue::Gain);
        case AmplifierPart::EqFrequency:
            return BandWrites(settings, amp, channel, EqBandValue::Frequency);
        case AmplifierPart::EqQ:
            return BandWrites(settings, amp, channel, EqBandValue::Q);
        // TransmissionStepWrites deals with these two before it gets here: a crossover step
        // interleaves its channels and the phase belongs to no channel range.
        case AmplifierPart::Crossover:
        case AmplifierPart::Phase:
            break;
    }
    return {};
}

}  // namespace

RegisterWrites TransmissionStepWrites(const WorkingSettings& settings, AmpTarget amp,
                                      const TransmissionStep& step) {
    // Cannot go through the channel loop below, which would finish one channel before the next.
    // For channels 1 and 2 the order is low-pass 1, low-pass 2, high-pass 1, high-pass 2.
    if (step.Part == AmplifierPart::Crossover) {
        // Each channel's words and low-pass frequency, then each channel's words again and
        // high-pass frequency.
        RegisterWrites writes = CrossoverHalf(settings, amp, step, reg::Pass::LowPass);
        Append(writes, CrossoverHalf(settings, amp, step, reg::Pass::HighPass));
        return writes;
    }
    // There is one phase value, channel 5's, so the step's channel range is not used.
    if (step.Part == AmplifierPart::Phase) {
        return PhaseWrites(amp, settings.ChannelFive.Phase);
    }
    RegisterWrites writes;
    for (int channel = step.FirstChannel; channel <= step.LastChannel; ++channel) {
        Append(writes, ChannelPartWrites(settings, amp, step.Part, channel));
    }
    return writes;
}

namespace {

// Makes ten steps: four that cover both channels together, then three equaliser steps for the
// first channel and three for the second. With first = 3 the shared steps run from 3 to 4.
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

// Six steps, without delay or tone. HeldDifferences drops channel 5's tone from its comparison to
// match; a tone step added here would need that changed too.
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
    // Reached only by a value outside the enumerators, as every part returns above.
    return "";
}

}  // namespace

// The order of the list is the order of sending. A kind that has all the channels gets 10 + 10 + 6
// = 26 steps.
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

void SendWholeAmplifier(DeviceLink& link, const WorkingSettings& settings, AmpTarget amp,
                        const TransmissionProgress& progress) {
    // Each step goes out as one WriteRegisters call with a report before and after it. SendAll
    // moves its bar on the second report only, so the bar shows what has already been handed to
    // the link.
    for (const TransmissionStep& step : TransmissionSteps(amp.Kind)) {
        // The callback may be empty, and calling an empty std::function would throw.
        if (progress) {
            progress(step, StepMoment::Starting);
        }
        link.WriteRegisters(TransmissionStepWrites(settings, amp, step));
        if (progress) {
            progress(step, StepMoment::Sent);
        }
    }
}

std::string TransmissionStepText(const TransmissionStep& step, AmpKind kind) {
    std::string subject;
    // Has to come first: a channel 5 step starts and ends on the same channel and would otherwise
    // get the plain channel name. The kind matters only here, where a subwoofer amplifier has its
    // own wording.
    if (IsSubChannel(step.FirstChannel)) {
        subject = SubChannelStepName(kind == AmpKind::Subwoofer) + " ";
    } else if (step.LastChannel != step.FirstChannel) {
        // A tone step for channels 1 and 2 reads as the pair's name, a space and "Tone."; an
        // equaliser step covers one channel and takes the branch below.
        subject = ChannelPairStepName(step.FirstChannel, step.LastChannel) + " ";
    } else {
        subject = ChannelName(step.FirstChannel, ChannelNameFormat::Step) + " ";
    }
    return subject + PartText(step.Part);
}

void KeepOnModel(AmpModel& model, const WholeSends& done) {
    // Zero stands for no switch, and the model then stays on its current amplifier.
    if (done.SwitchTo != 0) {
        SwitchToAmplifierModel(model, done.SwitchTo);
    }
}

bool KeepOnModel(AmpModel& model, const std::optional<WholeSends>& done) {
    if (done) {
        // The dereferenced value picks the overload above, not this one again.
        KeepOnModel(model, *done);
    }
    // True whenever there was a result, even one that asked for no switch.
    return done.has_value();
}

}  // namespace orvan
