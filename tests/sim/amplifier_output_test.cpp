/*
 * The tests write registers into a simulated amplifier, have OutputOf work out what a channel
 * plays, and compare its complex response with values calculated by hand. Comparing complex
 * numbers checks level and phase together. Two further tests tie this to the program's own view:
 * one runs discovery over a link and compares the resulting record with the output, the other
 * decodes factory registers directly. Registers must be written before OutputOf or Discover is
 * called, since their results reflect the contents at that moment.
 */
#include "sim/amplifier_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "link/device_link.h"
#include "link/discovery.h"
#include "link/register_decoding.h"
#include "link/virtual_clock.h"
#include "model/crossover_mode.h"
#include "sim/factory_registers.h"
#include "tests/support/sim_car.h"

namespace orvan {
namespace {

using testing::PutEqBand;
using testing::PutRegister;
using testing::PutSection;

// Spread over the audible range so that filters set between 63 and 2500 Hz are seen on both sides
// of their corners.
constexpr double kFrequencies[] = {25.0, 80.0, 440.0, 1000.0, 3150.0, 12000.0};

TEST(AmplifierOutput, AFactoryChannelPassesTheSignalUnchanged) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    // Channel 5 is not included: its phase setting can turn the signal round, as the factory
    // subwoofer below does, and the response would then not be 1.
    for (int channel = 1; channel <= 4; ++channel) {
        const auto output = OutputOf(*bus.AmplifierAt(1), channel);
        ASSERT_TRUE(output);
        EXPECT_FALSE(output->Muted);
        for (double hz : kFrequencies) {
            // The distance from 1 in the complex plane catches phase as well as level: an inverted
            // channel at full level would be 2 away.
            EXPECT_NEAR(std::abs(output->Response(hz) - 1.0), 0.0, 1e-12) << channel << " " << hz;
        }
    }
}

TEST(AmplifierOutput, OnlyTheChannelsOfTheKindPlay) {
    const struct {
        AmpKind kind;
        std::vector<int> channels;
    } kinds[] = {{AmpKind::FiveChannel, {1, 2, 3, 4, 5}},
                 {AmpKind::FourChannel, {1, 2, 3, 4}},
                 {AmpKind::TwoChannel, {1, 2}},
                 {AmpKind::Subwoofer, {5}}};
    for (const auto& k : kinds) {
        // Built without a bus, as the kind alone decides which channels exist.
        const SimAmplifier amplifier(k.kind);
        for (int channel = 1; channel <= 5; ++channel) {
            const bool has = std::ranges::find(k.channels, channel) != k.channels.end();
            // A channel the kind lacks gives an empty optional, not a muted output.
            EXPECT_EQ(OutputOf(amplifier, channel).has_value(), has) << channel;
        }
    }
}

TEST(AmplifierOutput, TheMutesLevelWordSilencesTheChannelAndOtherLevelsScaleIt) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    PutRegister(bus, 1, reg::Level(2), LevelWord(0));
    PutRegister(bus, 1, reg::Level(3), LevelWord(24));
    PutRegister(bus, 1, reg::Level(5), LevelWord(0));
    const SimAmplifier& amp = *bus.AmplifierAt(1);
    EXPECT_TRUE(OutputOf(amp, 2)->Muted);
    // Compared exactly, because a muted channel must give a true zero and not just a very small
    // level.
    EXPECT_EQ(OutputOf(amp, 2)->Response(1000.0), std::complex<double>(0.0));
    EXPECT_TRUE(OutputOf(amp, 5)->Muted);
    EXPECT_FALSE(OutputOf(amp, 3)->Muted);
    // Level 24 must come out at -6 dB, that is, a factor of about 0.501.
    EXPECT_NEAR(20.0 * std::log10(std::abs(OutputOf(amp, 3)->Response(1000.0))), -6.0, 1e-9);
}

TEST(AmplifierOutput, TheDelayHoldsTheChannelBackByItsCentimetresOfSound) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(2, AmpKind::FourChannel));
    PutRegister(bus, 2, reg::Delay(3), DelayByte(97));
    const auto output = OutputOf(*bus.AmplifierAt(2), 3);
    ASSERT_TRUE(output);
    EXPECT_DOUBLE_EQ(output->DelayCm, 97.0);
    for (double hz : kFrequencies) {
        // Sound covers 34300 cm in a second, so 97 cm take about 2.83 ms. At 1000 Hz that is 2.83
        // periods, or a lag of about 17.8 radians.
        const double lag = 2.0 * std::numbers::pi * hz * 97.0 / 34300.0;
        // Lags of more than a full turn need no unwrapping, since points on the unit circle are
        // compared and not angles.
        EXPECT_NEAR(std::abs(output->Response(hz) - std::polar(1.0, -lag)), 0.0, 1e-12);
    }
}

TEST(AmplifierOutput, ThePhaseLagsItsDegreesAtTheLowPassAndHalfATurnInvertsTheChannel) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(4, AmpKind::Subwoofer));
    const SimAmplifier& amp = *bus.AmplifierAt(4);
    // Factory: 180 degrees, the low-pass at 500 Hz.
    const auto factory = OutputOf(amp, 5);
    ASSERT_TRUE(factory);
    for (double hz : kFrequencies) {
        // Adding 1 measures the distance from -1, so half a turn must be a plain inversion at each
        // frequency and not just at the low-pass.
        EXPECT_NEAR(std::abs(factory->PhaseNetwork(hz) + 1.0), 0.0, 1e-12);
    }
    // 180 is covered by the factory case above. It would not suit the angle check below, as
    // std::arg may return either +180 or -180 degrees there.
    for (const int degrees : {0, 45, 90, 135}) {
        PutRegister(bus, 4, reg::kPhase, PhaseWord(degrees));
        const auto output = OutputOf(amp, 5);
        EXPECT_DOUBLE_EQ(output->PhaseDegrees, degrees);
        // The low-pass runs at the frequency its word stands for, next to 500 Hz.
        EXPECT_NEAR(output->PhaseReferenceHz, 500.0, 1.0);
        // A lag is a negative angle, hence the minus sign: at a setting of 90 the argument is
        // -pi/2, which gives 90 degrees.
        EXPECT_NEAR(
            -std::arg(output->PhaseNetwork(output->PhaseReferenceHz)) * 180.0 / std::numbers::pi,
            degrees, 1e-9);
        for (double hz : kFrequencies) {
            // The network may shift phase but must leave the level alone.
            EXPECT_NEAR(std::abs(output->PhaseNetwork(hz)), 1.0, 1e-12);
        }
    }
}

// The car hears the channel the program reads back: the output worked out from the registers
// is that of the record discovery leaves, whatever the registers hold.
TEST(AmplifierOutput, IsWhatDiscoveryReadsBack) {
    // The channels get different mixtures of crossover, EQ, tone, level and phase, so settings
    // read back into the wrong channel would show up as a different response.
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    using enum CrossoverFamily;
    PutSection(bus, 1, 1, reg::Pass::HighPass,
               MakeMode(Butterworth, CrossoverSlope::Db18, true, false), 2500);
    PutSection(bus, 1, 2, reg::Pass::LowPass, MakeMode(Bessel, CrossoverSlope::Db12, false, false),
               180);
    PutSection(bus, 1, 3, reg::Pass::HighPass,
               MakeMode(LinkwitzRiley, CrossoverSlope::Db24, true, false), 63);
    PutSection(bus, 1, 5, reg::Pass::LowPass,
               MakeMode(LinkwitzRiley, CrossoverSlope::Db12, false, false), 90);
    PutEqBand(bus, 1, 1, 3, 4000, 150, 34);
    PutEqBand(bus, 1, 3, 1, 90, 40, 18);
    PutEqBand(bus, 1, 5, 2, 45, 70, 26);
    PutRegister(bus, 1, reg::Tone(2, reg::ToneItem::BassGain), ToneGainWord(22));
    PutRegister(bus, 1, reg::Level(4), LevelWord(17));
    PutRegister(bus, 1, reg::kPhase, PhaseWord(0));

    AmpModel model;
    // All addresses are reset before the link opens, including those with no amplifier on this
    // bus, so that discovery starts from known records.
    for (int a = 1; a <= kAddressCount; ++a) {
        model.ResetRecord(a);
    }
    VirtualClock clock;
    DeviceLink link(model, bus, clock);
    ASSERT_TRUE(link.OpenLink());
    SilentStatusWindow status;
    // This is what fills record 1 from the bus; the comparison below depends on it having run.
    Discover(link, status);
    for (int channel = 1; channel <= 5; ++channel) {
        const auto output = OutputOf(*bus.AmplifierAt(1), channel);
        const auto record = RecordChannelFilters(model.Record(1), channel);
        ASSERT_TRUE(output && record);
        for (double hz : kFrequencies) {
            // Takes the Filters part of the output, as the record side also yields filters alone.
            EXPECT_NEAR(std::abs(output->Filters.Response(hz) - record->Response(hz)), 0.0, 1e-12)
                << "CH" << channel << " at " << hz << " Hz";
        }
    }
}

// Factory registers decode into the factory record, but for what the amplifier does not keep.
TEST(RegisterDecoding, FactoryRegistersGiveTheFactoryChannels) {
    AmpRecord factory;
    ApplyRecordDefaults(factory);
    const RegisterFiles files = FactoryRegisters(AmpKind::FiveChannel);
    // Channel five's processor has a register file of its own, so a register number means nothing
    // without its processor. The reader refers to `files` by reference and must not outlive it.
    const RegisterReader read = [&files](reg::Register where) {
        return where.processor == reg::Processor::ChannelFive
                   ? files.channel5[static_cast<std::size_t>(where.number)]
                   : files.main[static_cast<std::size_t>(where.number)];
    };
    for (int channel = 1; channel <= 5; ++channel) {
        // A copy, so the adjustments below leave the factory record as it was. Settings not
        // adjusted must decode to their factory values, because the whole structure is compared.
        ChannelSettings expected = factory.Channel(channel);
        expected.EQ_Status = 0x00FF;  // read-back switches every band on
        expected.EqBypass = false;
        // The second stages take the modes of the first, as the amplifier holds one mode.
        expected.LP_Mode_B2 = expected.LP_Mode_B1;
        expected.HP_Mode_B4 = expected.HP_Mode_B3;
        EXPECT_EQ(DecodeChannel(read, channel), expected) << "CH" << channel;
    }
    // The phase is stored beside channel five and not in its ChannelSettings, so the loop does not
    // cover it.
    EXPECT_EQ(DecodePhase(read), factory.ChannelFive.Phase);
}

}  // namespace
}  // namespace orvan
