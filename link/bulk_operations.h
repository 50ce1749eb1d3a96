#pragma once

#include <optional>

#include "link/channel_transmission.h"
#include "link/device_link.h"
#include "link/operation_ui.h"

// Operations on whole amplifiers: storing the settings in the amplifiers' own memory,
// factory defaults, copying channel 1 to every channel, and sending every setting of
// the current amplifier. Each runs to its end and reports through the questions and the
// bar window.
namespace orvan {

inline constexpr const char* kOrvanCaption = "Orvan";
inline constexpr const char* kSaveToAmpQuestion = "Do you want to save settings to current AMP?";
inline constexpr const char* kExitQuestion =
    "You will exit,do you want to save all of the AMP settings?";
inline constexpr const char* kFactoryDefaultQuestion =
    "Do you want to set current AMP with default setting?";
inline constexpr const char* kLinkRefusal =
    "This function is not valid,when current AMP is 5CH or subwoofer!";
inline constexpr const char* kLinkQuestion =
    "All of the channels' setting will be as same as channel-1,are you sure?";

// The memory-save loop makes this many 20 ms passes; addresses 1..9 get their turn at
// passes 2, 13, 24, …, 90 and address 10 at pass 99, so the bar still ends at 100.
inline constexpr int kMemorySavePasses = 100;
inline constexpr std::uint32_t kMemorySavePassMs = 20;
inline constexpr int kAddressTenPass = 99;

// Asks the amplifier at `address` of `model` to keep its current settings in its own
// memory.
void SaveToAmpMemory(DeviceLink& link, const AmpModel& model, int address);
// Stores the current settings of every amplifier of `model` in its own memory, with the
// bar window.
void MemorySaveLoop(DeviceLink& link, const AmpModel& model, ProgressWindow& progress);
// The menu command: asks, then runs the memory-save loop. True when the loop ran (the
// user said yes); whether the link lasted to its end is IsOpen's to tell.
bool SaveToAmplifiers(DeviceLink& link, const AmpModel& model, const OperationUi& ui);
// Closing the program: asks yes / no / cancel; on yes the settings are stored first.
Answer AskSaveOnExit(DeviceLink& link, const AmpModel& model, const OperationUi& ui);
// Asks, then writes the factory values into the record of the current amplifier. True
// when the user said yes. Showing the record and sending it are the caller's.
bool ResetToFactoryDefault(AmpModel& model, const OperationUi& ui);
// Refuses on a closed link and for a five-channel or subwoofer amplifier, else asks, then
// stores the working settings and copies CH1 of the current amplifier's record to
// CH2..CH4 (each keeping its EQ bypass). True when the record was changed; showing it and
// sending it are the caller's.
bool CopyChannelOneToAll(DeviceLink& link, AmpModel& model, const OperationUi& ui);
// Resets the current amplifier to factory values, shows its record on the model and sends
// it. What was sent, nothing when the user said no or nothing went out.
std::optional<SentAmplifier> FactoryDefault(DeviceLink& link, AmpModel& model,
                                            const OperationUi& ui);
// Copies CH1 to CH2..CH4 of the current (two- or four-channel) amplifier, shows its record
// on the model and sends it; what was sent, as FactoryDefault.
std::optional<SentAmplifier> LinkAllChannels(DeviceLink& link, AmpModel& model,
                                             const OperationUi& ui);
// Sends every setting of the current amplifier of `model` from its working settings, phase
// by phase, with the bar window, and tells what it sent. Does nothing while the link is
// closed.
std::optional<SentAmplifier> SendAll(DeviceLink& link, const AmpModel& model,
                                     ProgressWindow& progress);

}  // namespace orvan
