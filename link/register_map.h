#pragma once

#include <cstdint>

#include "model/amp_record.h"

// Register numbers of the amplifiers' two signal processors. The main processor
// serves CH1..CH4, the channel-5 processor serves CH5. Every register holds a
// 24-bit word. Code that sends, reads or simulates a setting names its register with
// the channel-aware helpers at the end (Level, Tone, Section, EqBand, Delay and the
// channel-5 processor's own registers); the block bases before them are the map itself.
namespace orvan::reg {

inline constexpr int kMainRegisterCount = 219;  // main processor: registers 0..218
inline constexpr int kCh5RegisterCount = 132;   // channel-5 processor: registers 0..131

// The processor(s) a register write is meant for: the high nibble of the frame's
// sub-code. A write to both carries the same register number to each.
enum class Processor : std::uint8_t {
    Main = 0x10,
    ChannelFive = 0x20,
    Both = 0x30,
};

// The processor that serves a channel: channel 5 its own, CH1..CH4 the main one.
constexpr Processor ProcessorOf(int channel) {
    return IsSubChannel(channel) ? Processor::ChannelFive : Processor::Main;
}

// One register of an amplifier: the processor(s) and the register number.
struct Register {
    Processor processor = Processor::Main;
    int number = 0;

    friend bool operator==(const Register&, const Register&) = default;
};

// ---- The map: where each block starts -----------------------------------------------

// Bass frequency of CH1..CH4; +1 bass gain, +2 treble frequency, +3 treble gain.
constexpr int ToneBase(int channel) {
    return 18 + 4 * (channel - 1);
}
inline constexpr int kCh5ToneBase = 14;  // channel 5: 14 bass freq .. 17 treble gain

// First register of a crossover section: stage 1 type, +1 stage 1 frequency,
// +2 stage 1 damping, +3 stage 2 type, +4 stage 2 frequency, +5 stage 2 damping.
constexpr int LowPassBase(int channel) {
    return 34 + 12 * (channel - 1);
}
constexpr int HighPassBase(int channel) {
    return LowPassBase(channel) + 6;
}
inline constexpr int kCh5LowPassBase = 26;
inline constexpr int kCh5HighPassBase = 32;  // the subsonic filter

// EQ band k (1..8): frequency, +1 Q, +2 gain.
constexpr int EqBandBase(int channel, int band) {
    return 82 + 24 * (channel - 1) + 3 * (band - 1);
}
constexpr int Ch5EqBandBase(int band) {
    return 50 + 3 * (band - 1);
}

inline constexpr int kCh5Phase = 99;           // phase word of channel 5
inline constexpr int kCh5PhaseCompanion = 98;  // written with the phase, always 5
inline constexpr std::uint32_t kPhaseCompanionValue = 5;

constexpr int DelayRegister(int channel) {
    return 178 + (channel - 1);
}  // CH1..CH4

// Level registers of CH1..CH4 (index 1..4) and of channel 5 with its two companions.
inline constexpr int kLevelRegister[kFourChannelCount + 1] = {0, 209, 210, 216, 217};
inline constexpr int kCh5Level = 123;
inline constexpr int kCh5LevelCompanionA = 124;
inline constexpr int kCh5LevelCompanionB = 125;

// Writing 0 to a processor's last register stores its current settings in the
// amplifier's own memory.
inline constexpr int kMainStore = kMainRegisterCount - 1;
inline constexpr int kCh5Store = kCh5RegisterCount - 1;

// ---- Named registers of a channel ---------------------------------------------------
// Channel 1..5 (Delay: 1..4) and band 1..kEqBandCount; the caller checks the range.

// The four registers of a channel's bass and treble shelves, in map order.
enum class ToneItem : int { BassFrequency, BassGain, TrebleFrequency, TrebleGain };
// The two crossover sections of a channel (channel 5's high-pass is its subsonic filter).
enum class Pass { LowPass, HighPass };
// The six registers of a section, in map order.
enum class SectionItem : int {
    Stage1Type,
    Stage1Frequency,
    Stage1Damping,
    Stage2Type,
    Stage2Frequency,
    Stage2Damping,
};
// The three registers of an EQ band, in map order.
enum class EqItem : int { Frequency, Q, Gain };

constexpr Register Level(int channel) {
    return IsSubChannel(channel) ? Register{Processor::ChannelFive, kCh5Level}
                                 : Register{Processor::Main, kLevelRegister[channel]};
}

constexpr Register Tone(int channel, ToneItem item) {
    const int base = IsSubChannel(channel) ? kCh5ToneBase : ToneBase(channel);
    return {ProcessorOf(channel), base + static_cast<int>(item)};
}

constexpr Register Section(int channel, Pass pass, SectionItem item) {
    const bool high = pass == Pass::HighPass;
    const int base = IsSubChannel(channel) ? (high ? kCh5HighPassBase : kCh5LowPassBase)
                                           : (high ? HighPassBase(channel) : LowPassBase(channel));
    return {ProcessorOf(channel), base + static_cast<int>(item)};
}

constexpr Register EqBand(int channel, int band, EqItem item) {
    const int base = IsSubChannel(channel) ? Ch5EqBandBase(band) : EqBandBase(channel, band);
    return {ProcessorOf(channel), base + static_cast<int>(item)};
}

// CH1..CH4 only: channel 5 has a phase instead.
constexpr Register Delay(int channel) {
    return {Processor::Main, DelayRegister(channel)};
}

// The channel-5 processor's own registers.
inline constexpr Register kPhase{Processor::ChannelFive, kCh5Phase};
inline constexpr Register kPhaseCompanion{Processor::ChannelFive, kCh5PhaseCompanion};
inline constexpr Register kLevelCompanionA{Processor::ChannelFive, kCh5LevelCompanionA};
inline constexpr Register kLevelCompanionB{Processor::ChannelFive, kCh5LevelCompanionB};

// The store register for `processor`; meant for both, it is the main processor's.
constexpr Register Store(Processor processor) {
    return {processor, processor == Processor::ChannelFive ? kCh5Store : kMainStore};
}

// The same register number, written to both processors at once.
constexpr Register OnBothProcessors(Register where) {
    return {Processor::Both, where.number};
}

}  // namespace orvan::reg
