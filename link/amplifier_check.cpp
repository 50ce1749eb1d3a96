/*
 * Reads every amplifier the model lists as found back over the link and works out which groups of
 * settings it holds differently from the panel. The panel's record is first passed through the
 * encoding and decoding that a sent and re-read value undergoes, so that rounding does not count
 * as a difference. CheckAmplifiers runs the loop and hands each clean read-back to
 * HeldDifferences, which gets its expected side from AsReadBack.
 */
#include "link/amplifier_check.h"

#include <algorithm>
#include <string>

#include "link/discovery.h"
#include "model/device_words.h"

namespace orvan {
namespace {

// One set bit per band from bit 0 up: three bands, for example, would give (1 << 3) - 1 = 7.
constexpr std::uint16_t kEveryBandOn = (1u << kEqBandCount) - 1;

std::uint16_t FrequencyAsRead(std::uint16_t hz) {
    return FrequencyFromWord(FrequencyWord(hz));
}

void ChannelAsReadBack(ChannelSettings& s, int channel) {
    s.Gain = static_cast<std::uint8_t>(LevelFromWord(LevelWord(s.Gain)));
    s.LP_Freq_B1 = FrequencyAsRead(s.LP_Freq_B1);
    s.HP_Freq_B3 = FrequencyAsRead(s.HP_Freq_B3);
    DelayAndToneAsHeld(s, channel);
    for (int band = 1; band <= kEqBandCount; ++band) {
        EqBand& eq = s.Band(band);
        // Needs the band switches and the bypass as the panel has them, so both may be overwritten
        // only after this loop.
        const int held = HeldEqGain(s, band, s.EqBypass);
        eq.EQ_Gain = static_cast<std::uint8_t>(EqGainFromWord(EqGainWord(held)));
        eq.EQ_Freq = FrequencyAsRead(eq.EQ_Freq);
        eq.EQ_Q = static_cast<std::uint8_t>(EqQFromWord(EqQWord(eq.EQ_Q)));
    }
    s.EQ_Status = kEveryBandOn;
    s.EqBypass = false;
}

bool IsChannelFiveTone(const GroupChange& change) {
    const bool tone = change.Group == Group::BassFrequency || change.Group == Group::BassGain ||
                      change.Group == Group::TrebleFrequency || change.Group == Group::TrebleGain;
    return tone && IsSubChannel(change.Target.Channel);
}

}  // namespace

std::string VerifyingText(int address) {
    return "Verifying:AMP-" + std::to_string(address);
}

AmpRecord AsReadBack(const AmpRecord& shown, AmpKind kind) {
    AmpRecord record = shown;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        // Channels outside the kind's kept set stay unconverted; HeldDifferences leaves the same
        // channels out of its comparison.
        if ((KeptChannelsFor(kind) & ChannelBit(channel)) != 0) {
            ChannelAsReadBack(record.Channel(channel), channel);
        }
    }
    if (HasChannelFive(kind)) {
        record.ChannelFive.Phase =
            static_cast<std::uint16_t>(PhaseFromWord(PhaseWord(record.ChannelFive.Phase)));
    }
    return record;
}

std::vector<GroupChange> HeldDifferences(const AmpRecord& shown, const AmpRecord& held,
                                         AmpKind kind) {
    std::vector<GroupChange> changes =
        GroupsThatDiffer(AsReadBack(shown, kind), held, KeptChannelsFor(kind));
    std::erase_if(changes, IsChannelFiveTone);
    return changes;
}

AmplifierCheck CheckAmplifiers(DeviceLink& link, const AmpModel& model, StatusWindow& status,
                               const AddressRecords& shown) {
    AmplifierCheck check;
    status.Open();
    for (int address = 1; address <= kAddressCount; ++address) {
        const int nibble = model.AmpTable[address] & kIdentityAddressNibble;
        // Testing for zero first also keeps the shift count from going negative. Nibble 3 looks at
        // bit 2 of AddressMask.
        if (nibble == 0 || (model.AddressMask >> (nibble - 1) & 1u) == 0) {
            continue;
        }
        if (!link.IsOpen()) {
            check.Complete = false;
            break;
        }
        status.SetText(StatusWindow::kStepLine, VerifyingText(address));
        AmplifierFinding finding;
        finding.Address = address;
        // The link's failure count runs on from one amplifier to the next, so this one's share is
        // the difference taken around its reads.
        const std::size_t failedBefore = link.Failures().registerReads;
        ReadAmplifierInto(link, status, address, finding.Held);
        finding.FailedReads = link.Failures().registerReads - failedBefore;
        if (!link.IsOpen()) {
            // Lost during this amplifier's reads: what came back of it is not all of it.
            check.Complete = false;
            break;
        }
        const AmpKind kind = model.KindOf(address);
        if (finding.FailedReads == 0) {
            finding.Differ =
                HeldDifferences(shown[static_cast<std::size_t>(address - 1)], finding.Held, kind);
        }
        check.Amplifiers.push_back(std::move(finding));
    }
    status.Close();
    return check;
}

}  // namespace orvan
