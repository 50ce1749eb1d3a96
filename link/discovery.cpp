#include "link/discovery.h"

#include <optional>
#include <string_view>

#include "link/register_decoding.h"
#include "link/register_map.h"
#include "link/remote_commands.h"
#include "model/channel_names.h"
#include "model/crossover.h"

namespace orvan {

namespace {

// Identity low bytes below this stand for an address without settings to read.
constexpr std::uint16_t kFirstReadableIdentity = 0x10;
// Read-back switches every band on; the amplifier does not tell which bands the user had.
constexpr std::uint16_t kAllBandsOn = 0x00FF;
// Identity bits 8-11: channel pairs the amplifier reports (and two spare ones).
constexpr std::uint16_t kIdentityPairBits = 0x0F00;

// ---- Scan ---------------------------------------------------------------------------

// One presence query for `address`, or the short pass that replaces it while the link is
// closed; an answer goes into the amplifier table. The repaint halfway keeps the dots
// moving during the long wait.
void AskAddress(DeviceLink& link, StatusWindow& status, int address) {
    if (!link.IsOpen()) {
        link.NoteNotSent(MakePresenceQuery(static_cast<std::uint8_t>(address)));
        link.Time().Wait(kClosedPassWaitMs);
        return;
    }
    const std::optional<std::uint16_t> identity =
        link.QueryPresence(static_cast<std::uint8_t>(address), [&link, &status] {
            link.Time().Wait(kPresenceWaitMs);
            status.Repaint();
            link.Time().Wait(kPresenceWaitMs);
        });
    if (identity) {
        link.Model().AmpTable[address] = *identity;
    }
}

std::uint8_t ScanAddresses(DeviceLink& link, StatusWindow& status) {
    AmpModel& model = link.Model();
    model.AmpTable.fill(0);
    int address = 1;
    int tries = 0;
    std::uint8_t found = 0;
    status.Open();
    while (address <= kAddressCount) {
        AskAddress(link, status, address);
        ++tries;
        // An address that answered is left after its first answer.
        if (tries >= kPresenceTries || model.AmpTable[address] != 0) {
            ++address;
            tries = 0;
        }
        found = model.CountFound();
        status.Restore();
        status.Repaint();
        status.SetText(StatusWindow::kStepLine, DevicesFoundText(found, address));
    }
    return found;
}

// ---- Read-back ----------------------------------------------------------------------

// Reads the registers of one amplifier into a record (its own in the model, or one of a
// check's) and tells the status window which block is being read. A failed read is
// decoded like any word: the decoders give defined values for it, and nothing is retried.
class AmplifierReader {
  public:
    AmplifierReader(DeviceLink& link, StatusWindow& status, int address, AmpRecord& into)
        : link_(link), status_(status), amp_(TargetAt(link.Model(), address)), record_(into) {}

    void ReadChannelFive();
    void ReadPair(int first);

  private:
    std::uint32_t Read(reg::Register where) { return link_.ReadRegister(where, amp_); }
    RegisterReader Reader() {
        return [this](reg::Register where) { return Read(where); };
    }
    void Step(std::string_view prefix, std::string_view item) {
        status_.SetText(StatusWindow::kItemLine, std::string(prefix) + std::string(item));
        status_.Restore();
        status_.Repaint();
    }
    void ReadTone(int channel);
    void ReadSection(int channel, reg::Pass pass);
    void ReadBands(int channel, int firstBand, int lastBand);
    void ReadGain(int channel);

    DeviceLink& link_;
    StatusWindow& status_;
    AmpTarget amp_;  // where the reads go
    AmpRecord& record_;
};

void AmplifierReader::ReadTone(int channel) {
    record_.Channel(channel).Tone = DecodeTone(Reader(), channel);
}

void AmplifierReader::ReadSection(int channel, reg::Pass pass) {
    DecodeSection(Reader(), channel, pass, record_.Channel(channel));
}

void AmplifierReader::ReadBands(int channel, int firstBand, int lastBand) {
    for (int band = firstBand; band <= lastBand; ++band) {
        record_.Channel(channel).Band(band) = DecodeEqBand(Reader(), channel, band);
    }
}

void AmplifierReader::ReadGain(int channel) {
    record_.Channel(channel).Gain = DecodeLevel(Reader(), channel);
}

void AmplifierReader::ReadChannelFive() {
    constexpr std::string_view kPrefix = "Channel-5 ";
    Step(kPrefix, "tone settings.");
    ReadTone(kSubChannel);
    Step(kPrefix, "X-over settings.");
    ReadSection(kSubChannel, reg::Pass::LowPass);
    ReadSection(kSubChannel, reg::Pass::HighPass);
    PanelWordFromModes(record_, kSubChannel, true);
    Step(kPrefix, "EQ settings.");
    ReadBands(kSubChannel, 1, 4);
    Step(kPrefix, "EQ settings.");
    ReadBands(kSubChannel, 5, kEqBandCount);
    Step(kPrefix, "delay time settings.");
    record_.ChannelFive.Phase = DecodePhase(Reader());
    Step(kPrefix, "gain level settings.");
    ReadGain(kSubChannel);
    record_.Channel(kSubChannel).EQ_Status = kAllBandsOn;
    record_.Channel(kSubChannel).EqBypass = false;
}

// CH1 and CH2 (first = 1) or CH3 and CH4 (first = 3). Only CH1's modes make the
// four-channel block's crossover page word.
void AmplifierReader::ReadPair(int first) {
    const int second = first + 1;
    const std::string prefix = ChannelPairStepName(first, second) + " ";
    Step(prefix, "tone settings.");
    ReadTone(first);
    ReadTone(second);
    Step(prefix, "X-over settings.");
    for (const int channel : {first, second}) {
        ReadSection(channel, reg::Pass::LowPass);
        ReadSection(channel, reg::Pass::HighPass);
    }
    if (first == 1) {
        PanelWordFromModes(record_, 1, true);
    }
    for (const int channel : {first, second}) {
        Step(prefix, "EQ settings.");
        ReadBands(channel, 1, kEqBandCount);
    }
    Step(prefix, "delay time settings.");
    for (const int channel : {first, second}) {
        record_.Channel(channel).Delay_Time = DecodeDelay(Reader(), channel);
    }
    Step(prefix, "gain level settings.");
    for (const int channel : {first, second}) {
        ReadGain(channel);
        record_.Channel(channel).EqBypass = false;
        record_.Channel(channel).EQ_Status = kAllBandsOn;
    }
}

void ReadBackAmplifier(DeviceLink& link, StatusWindow& status, int address) {
    status.SetText(StatusWindow::kStepLine, "Loading:AMP-" + std::to_string(address));
    ReadAmplifierInto(link, status, address, link.Model().Record(address));
}

void ReadBackAll(DeviceLink& link, StatusWindow& status) {
    for (int address = 1; address <= kAddressCount; ++address) {
        if ((link.Model().AmpTable[address] & 0xFF) >= kFirstReadableIdentity) {
            ReadBackAmplifier(link, status, address);
        }
    }
}

// ---- What the panel starts with -----------------------------------------------------

// Bit n - 1 for every address nibble n that answered. The nibble, not the address, is
// what every frame to the amplifier carries.
std::uint32_t BuildAddressMask(const AmpModel& model) {
    std::uint32_t mask = 0;
    for (int address = 1; address <= kAddressCount; ++address) {
        const int nibble = model.AmpTable[address] & kIdentityAddressNibble;
        if (nibble != 0) {
            mask |= 1u << (nibble - 1);
        }
    }
    return mask;
}

void PickCurrentAddress(AmpModel& model) {
    for (int address = 1; address <= kAddressCount; ++address) {
        if ((model.AddressMask >> (address - 1) & 1u) != 0) {
            model.CurrentAddress = static_cast<std::uint8_t>(address);
            return;
        }
    }
}

// The all-amplifier gain starts at the level of the first amplifier that has a target
// for it.
void SetMasterLevel(AmpModel& model) {
    WorkingSettings& working = model.Working;
    working.MasterLevelPresent = false;
    for (int address = 1; address <= kAddressCount; ++address) {
        const std::uint16_t identity = model.AmpTable[address];
        const AmpKind kind = KindFromIdentity(identity);
        if (!HasChannelFive(kind) && (identity & kIdentityPairBits) == 0) {
            continue;
        }
        working.MasterLevelPresent = true;
        const AmpRecord& record = model.Record(address);
        if (HasChannelFive(kind)) {
            working.MasterLevel = record.Channel(kSubChannel).Gain;
        } else if (kind == AmpKind::FourChannel || kind == AmpKind::TwoChannel) {
            if ((identity & kIdentityPairOneTwo) != 0) {
                working.MasterLevel = record.Channel(1).Gain;
            } else if ((identity & kIdentityPairThreeFour) != 0) {
                working.MasterLevel = record.Channel(3).Gain;
            }
        }
        return;
    }
}

void SetUpStartingAmplifier(AmpModel& model, std::uint8_t found) {
    model.AddressMask = BuildAddressMask(model);
    PickCurrentAddress(model);
    model.AvailableChannels = model.ChannelsForKind(model.CurrentAddress);
    if (model.AddressMask == 0 && found == 0) {
        // Nothing answered: the panel works offline on record 1.
        model.CurrentAddress = 1;
        model.AmpTable[1] = kOfflineIdentity;
    }
    SetMasterLevel(model);
}

}  // namespace

void ReadAmplifierInto(DeviceLink& link, StatusWindow& status, int address, AmpRecord& into) {
    const AmpKind kind = link.Model().KindOf(address);
    AmplifierReader reader(link, status, address, into);
    if (HasChannelFive(kind)) {
        reader.ReadChannelFive();
    }
    if (HasChannelsOneTwo(kind)) {
        reader.ReadPair(1);
    }
    if (HasChannelsThreeFour(kind)) {
        reader.ReadPair(3);
    }
}

std::string DevicesFoundText(int count, int probedAddress) {
    return "Devices found:" + std::to_string(count) + " of " + std::to_string(probedAddress);
}

DiscoveryResult Discover(DeviceLink& link, StatusWindow& status) {
    const LinkFailures before = link.Failures();
    // Only the check says a controller is there; offline it is never made.
    if (link.IsOpen()) {
        link.RemotePresent = false;
    }
    const std::uint8_t found = ScanAddresses(link, status);
    if (link.IsOpen()) {
        ReadBackAll(link, status);
        CheckRemoteController(link);
    } else if (link.LinkWasLost()) {
        // Lost during the scan: the read-back is gone through on the closed link only to
        // count each of its reads as not done, for its amplifier; what the records hold
        // stays as it was.
        const AmpModel untouched = link.Model();
        SilentStatusWindow silent;
        ReadBackAll(link, silent);
        link.Model() = untouched;
        CheckRemoteController(link);
    }
    status.Close();
    SetUpStartingAmplifier(link.Model(), found);
    return DiscoveryResult{found, link.Failures().Since(before)};
}

}  // namespace orvan
