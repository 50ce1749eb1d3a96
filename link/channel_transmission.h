#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/device_link.h"
#include "link/register_writes.h"
#include "model/amp_kind.h"
#include "model/amp_model.h"
#include "model/working_settings.h"

// Sending every setting of one amplifier from its settings, as applying a file
// and SendAll do. The sequence of frames and waits is the same for both; only what they
// show while it runs differs, so the sequence is written once here and reports its steps
// to whoever shows the progress.
namespace orvan {

// What one step of the sequence sends.
enum class AmplifierPart {
    Level,        // level of each channel
    Crossover,    // crossover words and frequencies, each channel its own
    Delay,        // delay of each of CH1..CH4
    Tone,         // bass frequency and gain, treble frequency and gain
    Phase,        // channel 5's phase
    EqGain,       // the eight band gains; a band switched off goes out flat
    EqFrequency,  // the eight band frequencies, whatever the band switches say
    EqQ,          // the eight band Q codes, likewise
};

// One step: a part for the channels FirstChannel..LastChannel. The level, crossover,
// delay and tone steps of CH1..CH4 cover a pair (1-2 or 3-4); the EQ steps and channel
// 5's steps cover one channel.
struct TransmissionStep {
    AmplifierPart Part = AmplifierPart::Level;
    int FirstChannel = 1;
    int LastChannel = 1;
    friend bool operator==(const TransmissionStep&, const TransmissionStep&) = default;
};

// When the progress callback is called for a step: just before its first frame, and
// after its last frame and wait.
enum class StepMoment { Starting, Sent };

using TransmissionProgress = std::function<void(const TransmissionStep&, StepMoment)>;

// The steps for an amplifier of `kind`, in the order they are sent: for each pair of
// CH1..CH4 it has, level, crossover, delay, tone of the pair, then gains, frequencies
// and Qs of its first channel and of its second; then for channel 5, level, crossover,
// phase, gains, frequencies and Qs. Empty for AmpKind::None.
std::vector<TransmissionStep> TransmissionSteps(AmpKind kind);

// What one step sends to `amp` from `settings` (the working settings showing that
// amplifier gives, AmpModel::WorkingFor). Every channel is sent its own crossover, made
// from its own modes.
RegisterWrites TransmissionStepWrites(const WorkingSettings& settings, AmpTarget amp,
                                      const TransmissionStep& step);
// Sends every setting of `amp` from `settings`, step by step, calling `progress` (may be
// empty) around each step.
void SendWholeAmplifier(DeviceLink& link, const WorkingSettings& settings, AmpTarget amp,
                        const TransmissionProgress& progress);

// An amplifier that was sent every setting, and the settings it was sent from.
struct SentAmplifier {
    int Address = 0;
    WorkingSettings Settings;
};

// What an operation on whole amplifiers did, for whoever shows the panel to keep: the
// amplifiers sent in full, in the order they went out, and the amplifier to switch the
// panel to afterwards (0: stay on the one shown).
struct WholeSends {
    std::vector<SentAmplifier> Sent;
    int SwitchTo = 0;
};

// What a program without a panel keeps of an operation on whole amplifiers: the switch to
// the amplifier it names, on the model alone (SwitchToAmplifierModel). The second form
// takes an operation that may not have run and tells whether it did.
void KeepOnModel(AmpModel& model, const WholeSends& done);
bool KeepOnModel(AmpModel& model, const std::optional<WholeSends>& done);

// The text a window shows for a step: "Channel-(1 and 2) Gain Level.", "Channel-1 EQ Freq.",
// "Channel-5 Phase.", and for a subwoofer's channel 5 "Channel Sub Phase.".
std::string TransmissionStepText(const TransmissionStep& step, AmpKind kind);

}  // namespace orvan
