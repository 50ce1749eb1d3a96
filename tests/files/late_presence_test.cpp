// A presence reply that comes one read late must not shift discovery: an amplifier answers
// with its own address in its identity, so a late answer cannot make a second amplifier
// appear, and a settings file then reaches every amplifier with its own section.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "files/apply_settings.h"
#include "files/zov_file.h"
#include "link/device_link.h"
#include "link/discovery.h"
#include "link/register_map.h"
#include "link/tracing_transport.h"
#include "link/virtual_clock.h"
#include "model/device_words.h"
#include "sim/simulated_bus.h"
#include "tests/support/fault_wires.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_folder.h"

namespace orvan::testing {
namespace {

class LatePresenceTest : public TempFolder {
  protected:
    LatePresenceTest() : wire(bus), tracer(wire, clock, trace), link(model, tracer, clock) {
        bus.AddAmplifier(1, AmpKind::FiveChannel);
        bus.AddAmplifier(2, AmpKind::FourChannel);
        for (int a = 1; a <= kAddressCount; ++a) {
            model.ResetRecord(a);
        }
    }

    static std::uint16_t IdentityOf(AmpKind kind, int address) {
        return static_cast<std::uint16_t>(IdentityLowByte(kind, address) | IdentityHighByte(kind)
                                                                               << 8);
    }

    // A file for three amplifiers whose sections all differ: channel n of AMP-a at level
    // code 10 * a + n.
    std::filesystem::path ThreeAmplifierFile() {
        AmpModel source;
        const AmpKind kinds[] = {AmpKind::FiveChannel, AmpKind::FourChannel, AmpKind::TwoChannel};
        for (int a = 1; a <= 3; ++a) {
            source.ResetRecord(a);
            source.AmpTable[a] = IdentityOf(kinds[a - 1], a);
            source.AddressMask |= 1u << (a - 1);
            for (int channel = 1; channel <= 5; ++channel) {
                source.Record(a).Channel(channel).Gain =
                    static_cast<std::uint8_t>(10 * a + channel);
            }
        }
        source.CurrentAddress = 1;
        source.LoadWorking(1, true);
        const std::filesystem::path file = Path("three.zov");
        EXPECT_TRUE(SaveSettingsFile(source, file));
        return file;
    }

    int LevelHeld(int address, int channel) const {
        const bool five = channel == 5;
        const auto word = bus.Register(address, five ? SimProcessor::Channel5 : SimProcessor::Main,
                                       five ? reg::kCh5Level : reg::kLevelRegister[channel]);
        return word ? LevelFromWord(*word) : -1;
    }

    SimulatedBus bus;
    FaultyWire wire;
    VirtualClock clock;
    std::ostringstream trace;
    TracingTransport tracer;
    AmpModel model;
    DeviceLink link;
    RecordingUi ui;
};

TEST_F(LatePresenceTest, ALatePresenceReplyNeitherAddsNorShiftsAnAmplifier) {
    // The first presence reply (AMP-1's) comes one read late, for each query in turn that
    // could take it for its own: AMP-1's second try, AMP-2's first.
    for (int late = 1; late <= 2; ++late) {
        SCOPED_TRACE("late presence reply " + std::to_string(late));
        bus.Clear();
        bus.AddAmplifier(1, AmpKind::FiveChannel);
        bus.AddAmplifier(2, AmpKind::FourChannel);
        wire.DelayPresenceReply(late);
        model = AmpModel{};
        for (int a = 1; a <= kAddressCount; ++a) {
            model.ResetRecord(a);
        }
        ASSERT_TRUE(link.OpenLink());
        link.ResetFailures();
        const std::size_t strayBefore = link.StrayReplies();
        SilentStatusWindow status;
        const DiscoveryResult result = Discover(link, status);

        EXPECT_EQ(result.CountFound, 2);
        EXPECT_EQ(model.AmpTable[1], IdentityOf(AmpKind::FiveChannel, 1));
        EXPECT_EQ(model.AmpTable[2], IdentityOf(AmpKind::FourChannel, 2));
        for (int a = 3; a <= kAddressCount; ++a) {
            EXPECT_EQ(model.AmpTable[a], 0) << "address " << a;
        }
        EXPECT_EQ(model.AddressMask, 0x3u);
        // The late reply was read away; every register read that followed was its own.
        EXPECT_FALSE(link.Failures().Any());
        // The reply the late one pushed back reached the next address's query, which took it
        // for no answer of its own.
        EXPECT_EQ(link.StrayReplies() - strayBefore, 1u);

        trace.str("");
        const std::filesystem::path file = ThreeAmplifierFile();
        ASSERT_TRUE(ApplySettingsFile(link, link.Model(), ui.Ui(), file, false, 0));
        // Each amplifier holds its own section; AMP-3's went nowhere.
        for (int channel = 1; channel <= 5; ++channel) {
            EXPECT_EQ(LevelHeld(1, channel), 10 + channel) << "AMP-1 CH" << channel;
        }
        for (int channel = 1; channel <= 4; ++channel) {
            EXPECT_EQ(LevelHeld(2, channel), 20 + channel) << "AMP-2 CH" << channel;
        }
        const auto lines = ParseTrace(trace.str());
        ASSERT_TRUE(lines.has_value());
        for (const TraceLine& line : *lines) {
            if (line.dir == 'W' && line.bytes.size() == 9 && line.bytes[1] == 0x02) {
                EXPECT_NE(line.bytes[3], 3) << "a frame for an amplifier that is not there";
            }
        }
    }
}

}  // namespace
}  // namespace orvan::testing
