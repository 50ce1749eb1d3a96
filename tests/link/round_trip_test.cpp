// Every parameter of a five-channel amplifier, sent with the write commands to a
// simulated amplifier and read back register by register: what comes back, decoded,
// must be what was set, up to the steps the amplifier itself knows.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <utility>

#include "link/device_link.h"
#include "link/register_writes.h"
#include "model/crossover.h"
#include "model/device_words.h"
#include "model/scales.h"
#include "tests/support/bus_fixture.h"

namespace orvan::testing {
namespace {

// Register numbers as the amplifier's map gives them (the channel-5 processor for
// channel 5, the main processor otherwise).
int ToneRegister(int c, int offset) {  // 0 bass freq, 1 bass gain, 2 treble freq, 3 treble gain
    return (c == 5 ? 14 : 18 + 4 * (c - 1)) + offset;
}
int LowPassRegister(int c, int offset) {  // 0..5: type1, freq1, damping1, type2, freq2, damping2
    return (c == 5 ? 26 : 34 + 12 * (c - 1)) + offset;
}
int HighPassRegister(int c, int offset) {
    return LowPassRegister(c, offset) + 6;
}
int EqRegister(int c, int band, int offset) {  // 0 frequency, 1 Q, 2 gain
    return (c == 5 ? 50 : 82 + 24 * (c - 1)) + 3 * (band - 1) + offset;
}
int LevelRegister(int c) {
    constexpr int kLevels[] = {0, 209, 210, 216, 217, 123};
    return kLevels[c];
}
int DelayRegister(int c) {
    return 178 + c - 1;
}
int Processor(int c) {
    return c == 5 ? 32 : 16;
}

// The amplifier takes frequencies in 1 Hz steps below 100 Hz, 10 Hz steps below 1 kHz
// and 100 Hz steps above.
int DeviceHz(int hz) {
    return hz < 100 ? hz : hz < 1000 ? hz / 10 * 10 : hz / 100 * 100;
}

struct CrossoverSetting {
    CrossoverFamily hpFamily;
    CrossoverSlope hpSlope;
    CrossoverFamily lpFamily;
    CrossoverSlope lpSlope;
    bool crossoverOn;
    bool hpActive;
    bool lpActive;
    bool subsonicOn;
    std::uint8_t lpMode;  // the modes the amplifier then holds
    std::uint8_t hpMode;
};

using F = CrossoverFamily;
using S = CrossoverSlope;

// Per channel 1..5. The two sides get different families and slopes so that a side
// made from the wrong flag copy shows.
const CrossoverSetting kCrossovers[5] = {
    {F::Butterworth, S::Db24, F::Bessel, S::Db18, true, true, true, false, 0x22, 0x17},
    // Linkwitz-Riley has no 18 dB filter: 12 dB goes out. The low-pass is off.
    {F::LinkwitzRiley, S::Db24, F::LinkwitzRiley, S::Db18, true, true, false, false, 0x81, 0x07},
    // Crossover off: both sections carry the off bit.
    {F::Bessel, S::Db12, F::LinkwitzRiley, S::Db12, false, true, true, false, 0x81, 0xA5},
    {F::Bessel, S::Db6, F::Butterworth, S::Db6, true, true, true, false, 0x10, 0x24},
    // Channel 5: the high-pass section is the subsonic filter, on by its own switch.
    {F::Butterworth, S::Db12, F::LinkwitzRiley, S::Db24, true, false, true, true, 0x03, 0x15},
};

struct ChannelSetting {
    int gain;
    int lpHz;
    int hpHz;
    int bassHz;
    int bassGain;
    int trebleHz;
    int trebleGain;
    int delay;  // CH1..CH4
};

const ChannelSetting kChannels[5] = {
    {3, 3150, 47, 35, 0, 12800, 24, 1},      {11, 999, 120, 190, 5, 5000, 1, 120},
    {17, 20000, 20, 1234, 24, 101, 15, 121}, {24, 105, 2222, 63, 12, 19950, 20, 135},
    {7, 480, 33, 100, 3, 45, 22, 0},
};

// Bass and treble frequencies as the amplifier's table holds them for CH1..CH4 (the
// scale point at or below, 101..109 Hz going up to 110 Hz).
const std::pair<int, int> kToneHzBack[4] = {{35, 12800}, {190, 5000}, {1200, 110}, {63, 19900}};

constexpr int kPhase = 137;

int BandHz(int c, int band) {
    constexpr int kHz[8] = {23, 67, 155, 444, 1049, 2567, 7333, 18888};
    constexpr int kSubHz[8] = {21, 38, 59, 99, 123, 257, 389, 499};
    return c == 5 ? kSubHz[band - 1] : kHz[band - 1] + 11 * (c - 1);
}
int BandQ(int c, int band) {
    return band == 8 ? (c == 1 ? 250 : 7 * c) : (37 * c + 23 * band) % 251;
}
int BandGain(int c, int band) {
    return (7 * c + 5 * band) % 37;
}

class RoundTripTest : public BusFixture {
  protected:
    void SetUp() override {
        StartWithAmplifier(1, AmpKind::FiveChannel);
        factory = bus.AmplifierAt(1)->Registers();
    }

    void SetWorking(int c) {
        ChannelSettings& ch = model.Working.Channel(c);
        const ChannelSetting& s = kChannels[c - 1];
        ch.Gain = static_cast<std::uint8_t>(s.gain);
        ch.LP_Freq_B1 = static_cast<std::uint16_t>(s.lpHz);
        ch.HP_Freq_B3 = static_cast<std::uint16_t>(s.hpHz);
        ch.Tone = {static_cast<std::uint16_t>(s.bassHz), static_cast<std::uint8_t>(s.bassGain),
                   static_cast<std::uint16_t>(s.trebleHz), static_cast<std::uint8_t>(s.trebleGain)};
        ch.Delay_Time = static_cast<std::uint8_t>(s.delay);
        ch.EQ_Status = 0x00FF;
        for (int band = 1; band <= 8; ++band) {
            ch.Band(band) = {static_cast<std::uint16_t>(BandHz(c, band)),
                             static_cast<std::uint8_t>(BandQ(c, band)),
                             static_cast<std::uint8_t>(BandGain(c, band))};
        }
        const CrossoverSetting& x = kCrossovers[c - 1];
        CrossoverPanelState& page = model.Working.Crossover;
        page.First().SetFamily(x.hpFamily);
        page.First().SetSlope(x.hpSlope);
        page.First().AllowedSlopes = AllowedSlopesFor(x.hpFamily);
        page.Second().SetFamily(x.lpFamily);
        page.Second().SetSlope(x.lpSlope);
        page.Second().AllowedSlopes = AllowedSlopesFor(x.lpFamily);
        page.CrossoverOn = x.crossoverOn;
        page.HpActive = x.hpActive;
        page.LpActive = x.lpActive;
        page.SubsonicOn = x.subsonicOn;
        page.BesselSelected = false;
    }

    // Everything of channel c, with c alone selected as the panel does while editing it.
    void SendChannel(int c) {
        model.ChannelMask = ChannelBit(c);
        WorkingSettings& working = model.Working;
        const AmpTarget amp = TargetAt(model, 1);
        // The page's words, and the modes the panel keeps from them.
        const orvan::RegisterWrites words = CrossoverTypeWrites(amp, c, working.Crossover);
        link.WriteRegisters(words);
        if (const auto modes = ModesOfCrossoverWrites(words, c);
            modes && !working.Crossover.BesselSelected) {
            ChannelSettings& own = working.Channel(c);
            own.LP_Mode_B1 = own.LP_Mode_B2 = modes->LowPass;
            own.HP_Mode_B3 = own.HP_Mode_B4 = modes->HighPass;
        }
        const EqPage page = c == 5 ? EqPage::ChannelFive : EqPage::OneToFour;
        std::vector<GroupChange> changes = {
            {Group::HighPassFrequency, {}}, {Group::LowPassFrequency, {}},
            {Group::Level, {.Channel = c}}, {Group::BassFrequency, {}},
            {Group::TrebleFrequency, {}},   {Group::BassGain, {}},
            {Group::TrebleGain, {}},        {Group::Delay, {.Channel = c}}};
        for (int band = 1; band <= 8; ++band) {
            for (Group group : {Group::EqFrequency, Group::EqQ, Group::EqGain}) {
                changes.push_back({group, {.Band = band, .Page = page}});
            }
        }
        for (const GroupChange& change : changes) {
            link.WriteRegisters(GroupWrites(change, working, model.ChannelMask, amp));
        }
    }

    std::uint32_t Read(int c, int reg) {
        touched.insert({Processor(c), reg});
        return link.ReadRegister(reg, 1, Processor(c));
    }

    RegisterFiles factory;
    std::set<std::pair<int, int>> touched;  // (processor, register) read back
};

TEST_F(RoundTripTest, EverySettingComesBackAsSet) {
    for (int c = 1; c <= 5; ++c) {
        SetWorking(c);
        SendChannel(c);
        const CrossoverSetting& x = kCrossovers[c - 1];
        EXPECT_EQ(model.Working.Channel(c).LP_Mode_B1, x.lpMode) << "working CH" << c;
        EXPECT_EQ(model.Working.Channel(c).LP_Mode_B2, x.lpMode) << "working CH" << c;
        EXPECT_EQ(model.Working.Channel(c).HP_Mode_B3, x.hpMode) << "working CH" << c;
        EXPECT_EQ(model.Working.Channel(c).HP_Mode_B4, x.hpMode) << "working CH" << c;
    }
    model.Working.ChannelFive.Phase = kPhase;
    link.WriteRegisters(PhaseWrites(TargetAt(model, 1), kPhase));

    for (int c = 1; c <= 5; ++c) {
        SCOPED_TRACE("CH" + std::to_string(c));
        const ChannelSetting& s = kChannels[c - 1];
        const CrossoverSetting& x = kCrossovers[c - 1];

        EXPECT_EQ(LevelFromWord(Read(c, LevelRegister(c))), s.gain);

        EXPECT_EQ(DecodeMode(Read(c, LowPassRegister(c, 0)), Read(c, LowPassRegister(c, 3)),
                             Read(c, LowPassRegister(c, 2)), Read(c, LowPassRegister(c, 5)), c),
                  x.lpMode);
        EXPECT_EQ(DecodeMode(Read(c, HighPassRegister(c, 0)), Read(c, HighPassRegister(c, 3)),
                             Read(c, HighPassRegister(c, 2)), Read(c, HighPassRegister(c, 5)), c),
                  x.hpMode);
        EXPECT_EQ(FrequencyFromWord(Read(c, LowPassRegister(c, 1))), DeviceHz(s.lpHz));
        EXPECT_EQ(FrequencyFromWord(Read(c, LowPassRegister(c, 4))), DeviceHz(s.lpHz));
        EXPECT_EQ(FrequencyFromWord(Read(c, HighPassRegister(c, 1))), DeviceHz(s.hpHz));
        EXPECT_EQ(FrequencyFromWord(Read(c, HighPassRegister(c, 4))), DeviceHz(s.hpHz));

        const int bassBack = ToneFreqFromWord(Read(c, ToneRegister(c, 0)));
        const int trebleBack = ToneFreqFromWord(Read(c, ToneRegister(c, 2)));
        if (c == 5) {
            // Channel 5's 20..500 Hz use the top third of the table, entries 240..360:
            // the entry read back lies 240 above the frequency's own scale point.
            EXPECT_EQ(IndexFromFreq(bassBack, false), 240 + IndexFromFreq(s.bassHz, true));
            EXPECT_EQ(IndexFromFreq(trebleBack, false), 240 + IndexFromFreq(s.trebleHz, true));
        } else {
            EXPECT_EQ(bassBack, kToneHzBack[c - 1].first);
            EXPECT_EQ(trebleBack, kToneHzBack[c - 1].second);
        }
        EXPECT_EQ(ToneGainFromWord(Read(c, ToneRegister(c, 1))), s.bassGain);
        EXPECT_EQ(ToneGainFromWord(Read(c, ToneRegister(c, 3))), s.trebleGain);

        if (c != 5) {
            EXPECT_EQ(DelayFromByte(Read(c, DelayRegister(c))), s.delay);
        }
        for (int band = 1; band <= 8; ++band) {
            SCOPED_TRACE("band " + std::to_string(band));
            EXPECT_EQ(FrequencyFromWord(Read(c, EqRegister(c, band, 0))),
                      DeviceHz(BandHz(c, band)));
            EXPECT_EQ(EqQFromWord(Read(c, EqRegister(c, band, 1))), BandQ(c, band) / 5 * 5);
            EXPECT_EQ(EqGainFromWord(Read(c, EqRegister(c, band, 2))), BandGain(c, band));
        }
    }
    EXPECT_EQ(PhaseFromWord(Read(5, 99)), kPhase);
    EXPECT_EQ(Read(5, 98), 5u);
    EXPECT_EQ(Read(5, 124), 0xDFFF52u);
    EXPECT_EQ(Read(5, 125), 0xDFFF52u);

    // Nothing was written anywhere else.
    const RegisterFiles& now = bus.AmplifierAt(1)->Registers();
    for (int reg = 0; reg < 219; ++reg) {
        if (!touched.contains({16, reg})) {
            EXPECT_EQ(now.main[reg], factory.main[reg]) << "main register " << reg;
        }
    }
    for (int reg = 0; reg < 132; ++reg) {
        if (!touched.contains({32, reg})) {
            EXPECT_EQ(now.channel5[reg], factory.channel5[reg]) << "channel-5 register " << reg;
        }
    }
}

}  // namespace
}  // namespace orvan::testing
