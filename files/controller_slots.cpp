/*
 * Keeps amplifier settings in numbered slots of the remote controller's memory and lays a slot
 * over the records again. Saving writes an image of each known amplifier through SlotWriter, then
 * the list of amplifier kinds and the mark that the slot is saved. Loading goes through SlotReader
 * and changes just the model; the sending is done by ApplySettingsFile, which calls the load for
 * each amplifier. A slot holds only part of a record, so the two commands pair it with a
 * Config_N.zov file: a read takes the file first and the slot's values on top.
 */
#include "files/controller_slots.h"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "files/apply_settings.h"
#include "files/zov_file.h"
#include "link/remote_commands.h"
#include "model/amp_model.h"
#include "model/channel_names.h"
#include "model/code_ranges.h"
#include "model/crossover.h"
#include "model/crossover_mode.h"

namespace orvan {
namespace {

namespace layout = slot_layout;

constexpr const char* kTeamIdText = "Team ID Setting.";

// A section counts as on when either of its two stages is on, so one bit in the crossover mask can
// stand for both.
bool SectionOn(std::uint8_t stage1, std::uint8_t stage2) {
    return !ModeIsOff(stage1) || !ModeIsOff(stage2);
}

// ---- saving ----------------------------------------------------------------------------

// Writes one amplifier's image, keeping the dots window drawn: each group announces
// itself on line 2, and every memory write is preceded by a repaint.
class SlotWriter {
  public:
    SlotWriter(DeviceLink& link, StatusWindow& status, std::uint16_t base)
        : link_(link), status_(status), base_(base) {}

    // Does not repaint by itself, because the first Write that follows repaints before it touches
    // the memory.
    void Group(const std::string& text) {
        status_.SetText(StatusWindow::kItemLine, text);
        status_.Restore();
    }
    void Byte(int offset, std::uint8_t value) { Write(offset, 1, value); }
    void Word(int offset, std::uint16_t value) { Write(offset, 2, value); }
    // Keeps just the slope bits of a mode. Whether the section is on travels separately, in the
    // crossover mask.
    void Mode(int offset, std::uint8_t mode) { Byte(offset, mode & kSlotModeBits); }

  private:
    void Write(int offset, int size, std::uint16_t value) {
        status_.Repaint();
        WriteControllerMemory(link_, static_cast<std::uint16_t>(base_ + offset), size, value);
    }

    DeviceLink& link_;
    StatusWindow& status_;
    std::uint16_t base_;
};

// Both stages are written, but loading reads back only the mode and frequency of stage 1 and puts
// them into both stages. A record whose stages differ therefore comes back with stage 1's slope
// and frequency in each.
void WriteSection(SlotWriter& out, const layout::SectionOffsets& at, std::uint8_t mode1,
                  std::uint8_t mode2, std::uint16_t freq1, std::uint16_t freq2) {
    out.Mode(at.stage1Mode, mode1);
    out.Mode(at.stage2Mode, mode2);
    out.Word(at.stage1Freq, freq1);
    out.Word(at.stage2Freq, freq2);
}

// In the record, stages B1 and B2 form the low-pass and B3 and B4 the high-pass.
void WriteCrossover(SlotWriter& out, const ChannelSettings& ch, int channel,
                    const std::string& name) {
    out.Group(name + " LP settings.");
    WriteSection(out, layout::LowPass(channel), ch.LP_Mode_B1, ch.LP_Mode_B2, ch.LP_Freq_B1,
                 ch.LP_Freq_B2);
    out.Group(name + " HP settings.");
    WriteSection(out, layout::HighPass(channel), ch.HP_Mode_B3, ch.HP_Mode_B4, ch.HP_Freq_B3,
                 ch.HP_Freq_B4);
}

// Goes value by value, not band by band: the gains of all bands, then the frequencies, then the
// Qs. Gain and Q take one byte each and a frequency takes two, and ReadEqualiser must use the same
// sizes. The band switches are not written, so on a read they come from the file.
void WriteEqualiser(SlotWriter& out, const ChannelSettings& ch, int channel,
                    const std::string& name) {
    out.Group(name + " EQ Gain settings.");
    for (int band = 1; band <= kEqBandCount; ++band) {
        out.Byte(layout::EqGain(channel, band), ch.Band(band).EQ_Gain);
    }
    out.Group(name + " EQ Freq settings.");
    for (int band = 1; band <= kEqBandCount; ++band) {
        out.Word(layout::EqFreq(channel, band), ch.Band(band).EQ_Freq);
    }
    out.Group(name + " EQ Q settings.");
    for (int band = 1; band <= kEqBandCount; ++band) {
        out.Byte(layout::EqQ(channel, band), ch.Band(band).EQ_Q);
    }
}

// Channels `first` and `first` + 1 (1 and 2, or 3 and 4).
void WriteChannelPair(SlotWriter& out, const AmpRecord& record, int first) {
    const int second = first + 1;
    out.Group(ChannelPairStepName(first, first + 1) + " level settings.");
    out.Byte(layout::Level(first), record.Channel(first).Gain);
    out.Byte(layout::Level(second), record.Channel(second).Gain);
    for (int c = first; c <= second; ++c) {
        WriteCrossover(out, record.Channel(c), c, ChannelName(c, ChannelNameFormat::Step));
    }
    out.Group(ChannelPairStepName(first, first + 1) + " Delay Time settings.");
    out.Byte(layout::Delay(first), record.Channel(first).Delay_Time);
    out.Byte(layout::Delay(second), record.Channel(second).Delay_Time);
    for (int c = first; c <= second; ++c) {
        const ToneSettings& tone = record.Channel(c).Tone;
        out.Group(ChannelName(c, ChannelNameFormat::Step) + " Bass settings.");
        out.Word(layout::BassFreq(c), tone.Bass_Freq);
        out.Byte(layout::BassGain(c), tone.Bass_Gain);
        out.Group(ChannelName(c, ChannelNameFormat::Step) + " Treble settings.");
        out.Word(layout::TrebleFreq(c), tone.Treble_Freq);
        out.Byte(layout::TrebleGain(c), tone.Treble_Gain);
    }
    for (int c = first; c <= second; ++c) {
        WriteEqualiser(out, record.Channel(c), c, ChannelName(c, ChannelNameFormat::Step));
    }
}

// Channel 5 has no delay or tone in its image; it has the phase instead, kept as a two-byte word.
void WriteChannelFive(SlotWriter& out, const AmpRecord& record, bool subwoofer) {
    const std::string name = SubChannelStepName(subwoofer);
    const ChannelSettings& ch = record.Channel(kSubChannel);
    out.Group(name + " level settings.");
    out.Byte(layout::Level(5), ch.Gain);
    WriteCrossover(out, ch, 5, name);
    out.Group(name + " Phase settings.");
    out.Word(layout::kPhase, record.ChannelFive.Phase);
    WriteEqualiser(out, ch, 5, name);
}

void WriteAmplifier(DeviceLink& link, StatusWindow& status, int address, int slot) {
    AmpModel& model = link.Model();
    const int nibble = model.AmpTable[address] & kIdentityAddressNibble;
    // The place in memory follows the address nibble of the amplifier's identity, not the index in
    // AmpTable. LoadControllerSlot finds its base the same way, so the two must stay alike.
    const std::optional<std::uint16_t> base = SlotBase(nibble, slot);
    if (!base) {
        return;
    }
    status.SetText(StatusWindow::kStepLine, "Save AMP-" + std::to_string(nibble) +
                                                " settings to config-" + std::to_string(slot));
    const AmpKind kind = model.KindOf(address);
    const AmpRecord& record = model.Record(address);
    SlotWriter out(link, status, *base);
    if (HasChannelsOneTwo(kind)) {
        WriteChannelPair(out, record, 1);
    }
    if (HasChannelsThreeFour(kind)) {
        WriteChannelPair(out, record, 3);
    }
    // The mask goes with every kind, under whatever line 2 says last.
    out.Word(layout::kCrossoverMask, CrossoverEnableMask(record, kind));
    if (HasChannelFive(kind)) {
        WriteChannelFive(out, record, kind == AmpKind::Subwoofer);
    }
}

// Lists the kinds of the found amplifiers and marks the slot as saved. The marks of
// earlier saves stay only while the list reads back as it is now written.
void WriteTeam(DeviceLink& link, StatusWindow& status, int slot) {
    const AmpModel& model = link.Model();
    // Counts the amplifiers found, not the addresses gone through, so the list has no gaps: with
    // amplifiers at addresses 1 and 3, the entries go to kTeamIdList + 0 and kTeamIdList + 1.
    int k = 0;
    bool same = true;
    for (int address = 1; address <= kAddressCount; ++address) {
        status.SetText(StatusWindow::kItemLine, kTeamIdText);
        status.Restore();
        status.Repaint();
        if ((model.AddressMask & (1u << (address - 1))) == 0) {
            continue;
        }
        // The high nibble of the low byte tells the kind and the address nibble is cleared, so
        // 0x53 is listed as 0x50.
        const auto kindByte = static_cast<std::uint8_t>(model.AmpTable[address] & 0xF0);
        const auto entry = static_cast<std::uint16_t>(kTeamIdList + k);
        // The old entry has to be read before the write below replaces it. One mismatch is enough
        // to drop the earlier marks. A fresh controller's 0xFF can never match, since the low
        // nibble of kindByte is 0.
        if (ReadControllerMemory(link, entry) != kindByte) {
            same = false;
        }
        WriteControllerMemory(link, entry, 1, kindByte);
        ++k;
    }
    // With slot 1 marked before and slot 3 saved now, the mask becomes 0001 | 0100 = 0101. If the
    // list changed, it starts from 0 and ends as 0100, because the other slots were saved for a
    // different team.
    const std::uint16_t oldMask = same ? ReadControllerMemory(link, kSlotMask) : 0;
    WriteControllerMemory(link, kSlotMask, 1,
                          static_cast<std::uint8_t>(oldMask | 1u << (slot - 1)));
}

// ---- loading ---------------------------------------------------------------------------

// Reads one amplifier's image. Once a read has failed it reads nothing more, so every
// later value of the amplifier stays as it was rather than being taken from a lost reply.
class SlotReader {
  public:
    SlotReader(DeviceLink& link, StatusWindow& status, std::uint16_t base)
        : link_(link), status_(status), base_(base) {}

    // Repaints at once, unlike SlotWriter::Group, because the reads that follow do not repaint.
    void Show(int line, const std::string& text) {
        status_.SetText(line, text);
        status_.Restore();
        status_.Repaint();
    }
    std::optional<std::uint32_t> Byte(int offset) {
        if (failed_) {
            return std::nullopt;
        }
        const auto value =
            TryReadControllerMemory(link_, static_cast<std::uint16_t>(base_ + offset));
        // Once set, failed_ is not cleared for the life of the reader, so each amplifier needs a
        // SlotReader of its own.
        failed_ = !value;
        return value;
    }
    // Two one-byte reads, high byte first.
    std::optional<std::uint32_t> Word(int offset) {
        // If the high byte fails, the call for the low byte returns nothing without reading, so
        // half a word is never used.
        const auto high = Byte(offset);
        const auto low = Byte(offset + 1);
        if (!high || !low) {
            return std::nullopt;
        }
        // The bytes 0x01 and 0xF4 give 1 * 256 + 244 = 500.
        return *high * 256 + *low;
    }

  private:
    DeviceLink& link_;
    StatusWindow& status_;
    std::uint16_t base_;
    bool failed_ = false;
};

// What a slot holds is taken only within the range of the setting.
template <typename Field>
void Take(std::optional<std::uint32_t> value, CodeRange range, Field& field) {
    // A missing value or one out of range leaves the field as it was; it is not clamped to the
    // nearest limit. The record already holds the file's value when a slot is loaded, so that
    // value stays.
    if (value && *value >= static_cast<std::uint32_t>(range.Min) &&
        *value <= static_cast<std::uint32_t>(range.Max)) {
        field = static_cast<Field>(*value);
    }
}

// Channel 5 has a frequency range of its own, for its crossover and its equaliser alike.
CodeRange FreqRange(int channel) {
    return IsSubChannel(channel) ? kSubFreqRangeHz : kFreqRangeHz;
}

// Switches both stages of a section on or off.
void SetSectionOn(std::uint8_t& mode1, std::uint8_t& mode2, bool on) {
    // Changes just the kModeOff bits, so family, pass side and slope survive switching a section
    // off and on again.
    for (std::uint8_t* mode : {&mode1, &mode2}) {
        *mode = static_cast<std::uint8_t>(on ? *mode & ~kModeOff : *mode | kModeOff);
    }
}

// The slot's slope replaces the slope of both stages; the family and the pass side
// stay those of the record.
void TakeSlope(std::optional<std::uint32_t> slot, std::uint8_t& mode1, std::uint8_t& mode2) {
    // No value means a failed read, and both stages then keep the slope they had.
    if (!slot) {
        return;
    }
    const auto slope = static_cast<std::uint8_t>(*slot & kSlotModeBits);
    for (std::uint8_t* mode : {&mode1, &mode2}) {
        *mode = static_cast<std::uint8_t>((*mode & ~kSlotModeBits) | slope);
    }
}

void TakeFreq(std::optional<std::uint32_t> value, int channel, std::uint16_t& freq1,
              std::uint16_t& freq2) {
    // Both stages get the same value under the same range, so they change together or not at all.
    Take(value, FreqRange(channel), freq1);
    Take(value, FreqRange(channel), freq2);
}

void ReadPairCrossover(SlotReader& in, AmpModel& model, int address, int first,
                       std::optional<std::uint16_t> mask) {
    AmpRecord& record = model.Record(address);
    const int second = first + 1;
    // The switches can be set only if the mask was read. When that read failed the reader has
    // failed too, so the slopes and frequencies below also stay as they were.
    if (mask) {
        for (int c = first; c <= second; ++c) {
            ChannelSettings& ch = record.Channel(c);
            SetSectionOn(ch.LP_Mode_B1, ch.LP_Mode_B2, (*mask & LowPassEnableBit(c)) != 0);
            SetSectionOn(ch.HP_Mode_B3, ch.HP_Mode_B4, (*mask & HighPassEnableBit(c)) != 0);
        }
    }
    // Reads go by offset, so their order need not follow the order in which the image was written.
    for (int c = first; c <= second; ++c) {
        ChannelSettings& ch = record.Channel(c);
        TakeSlope(in.Byte(layout::LowPass(c).stage1Mode), ch.LP_Mode_B1, ch.LP_Mode_B2);
        TakeSlope(in.Byte(layout::HighPass(c).stage1Mode), ch.HP_Mode_B3, ch.HP_Mode_B4);
    }
    // Called for the pair 1 and 2 alone, and only after the switches and slopes are in the record,
    // so that it works on the final modes. The frequencies taken below do not change the modes.
    if (first == 1) {
        PanelWordFromModes(model, address, 1, true);
    }
    for (int c = first; c <= second; ++c) {
        ChannelSettings& ch = record.Channel(c);
        TakeFreq(in.Word(layout::LowPass(c).stage1Freq), c, ch.LP_Freq_B1, ch.LP_Freq_B2);
        TakeFreq(in.Word(layout::HighPass(c).stage1Freq), c, ch.HP_Freq_B3, ch.HP_Freq_B4);
    }
}

// Each value passes through Take on its own, so a single bad band leaves the rest of the equaliser
// to be loaded.
void ReadEqualiser(SlotReader& in, ChannelSettings& ch, int channel, const std::string& name) {
    in.Show(StatusWindow::kItemLine, name + " EQ Freq.");
    for (int band = 1; band <= kEqBandCount; ++band) {
        Take(in.Word(layout::EqFreq(channel, band)), FreqRange(channel), ch.Band(band).EQ_Freq);
    }
    in.Show(StatusWindow::kItemLine, name + " EQ Gain.");
    for (int band = 1; band <= kEqBandCount; ++band) {
        Take(in.Byte(layout::EqGain(channel, band)), kEqGainCodes, ch.Band(band).EQ_Gain);
    }
    in.Show(StatusWindow::kItemLine, name + " EQ Q.");
    for (int band = 1; band <= kEqBandCount; ++band) {
        Take(in.Byte(layout::EqQ(channel, band)), kEqQCodes, ch.Band(band).EQ_Q);
    }
}

void ReadChannelPair(SlotReader& in, AmpModel& model, int address, int first,
                     std::optional<std::uint16_t> mask) {
    // A reference into the model, not a copy: ReadPairCrossover below looks up the same record by
    // address and both change it in place.
    AmpRecord& record = model.Record(address);
    const int second = first + 1;
    in.Show(StatusWindow::kItemLine, ChannelPairStepName(first, first + 1) + " Gain level.");
    Take(in.Byte(layout::Level(first)), kLevelCodes, record.Channel(first).Gain);
    Take(in.Byte(layout::Level(second)), kLevelCodes, record.Channel(second).Gain);
    in.Show(StatusWindow::kItemLine, ChannelPairStepName(first, first + 1) + " Xover.");
    ReadPairCrossover(in, model, address, first, mask);
    in.Show(StatusWindow::kItemLine, ChannelPairStepName(first, first + 1) + " DelayTime.");
    Take(in.Byte(layout::Delay(first)), kDelayCodes, record.Channel(first).Delay_Time);
    Take(in.Byte(layout::Delay(second)), kDelayCodes, record.Channel(second).Delay_Time);
    in.Show(StatusWindow::kItemLine, ChannelPairStepName(first, first + 1) + " Tone.");
    for (int c = first; c <= second; ++c) {
        ToneSettings& tone = record.Channel(c).Tone;
        // Only channels 1 to 4 have tone settings here, so the general frequency range is used
        // without asking FreqRange.
        Take(in.Word(layout::BassFreq(c)), kFreqRangeHz, tone.Bass_Freq);
        Take(in.Byte(layout::BassGain(c)), kToneGainCodes, tone.Bass_Gain);
        Take(in.Word(layout::TrebleFreq(c)), kFreqRangeHz, tone.Treble_Freq);
        Take(in.Byte(layout::TrebleGain(c)), kToneGainCodes, tone.Treble_Gain);
    }
    for (int c = first; c <= second; ++c) {
        ReadEqualiser(in, record.Channel(c), c, ChannelName(c, ChannelNameFormat::Step));
    }
}

void ReadChannelFiveCrossover(SlotReader& in, AmpModel& model, int address,
                              std::optional<std::uint16_t> mask) {
    ChannelSettings& ch = model.Record(address).Channel(kSubChannel);
    // Channel 5's low-pass is always on; the slot holds only its slope.
    const auto lpSlope = in.Byte(layout::LowPass(5).stage1Mode);
    // The low-pass is switched on without looking at the mask, and only once its slope was really
    // read; after a failed read the modes stay as the file gave them.
    if (lpSlope) {
        SetSectionOn(ch.LP_Mode_B1, ch.LP_Mode_B2, true);
        TakeSlope(lpSlope, ch.LP_Mode_B1, ch.LP_Mode_B2);
    }
    // The high-pass of channel 5 can be off, so unlike the low-pass it follows its bit in the
    // mask.
    if (mask) {
        SetSectionOn(ch.HP_Mode_B3, ch.HP_Mode_B4, (*mask & HighPassEnableBit(5)) != 0);
    }
    TakeSlope(in.Byte(layout::HighPass(5).stage1Mode), ch.HP_Mode_B3, ch.HP_Mode_B4);
    TakeFreq(in.Word(layout::LowPass(5).stage1Freq), 5, ch.LP_Freq_B1, ch.LP_Freq_B2);
    TakeFreq(in.Word(layout::HighPass(5).stage1Freq), 5, ch.HP_Freq_B3, ch.HP_Freq_B4);
    // As with channels 1 and 2, this must come after the mode changes above.
    PanelWordFromModes(model, address, 5, true);
}

void ReadChannelFive(SlotReader& in, AmpModel& model, int address, bool subwoofer,
                     std::optional<std::uint16_t> mask) {
    AmpRecord& record = model.Record(address);
    const std::string name = SubChannelStepName(subwoofer);
    in.Show(StatusWindow::kItemLine, name + " Gain Level.");
    Take(in.Byte(layout::Level(5)), kLevelCodes, record.Channel(kSubChannel).Gain);
    in.Show(StatusWindow::kItemLine, name + " Xover.");
    ReadChannelFiveCrossover(in, model, address, mask);
    in.Show(StatusWindow::kItemLine, name + " Phase.");
    Take(in.Word(layout::kPhase), kPhaseCodes, record.ChannelFive.Phase);
    // The subwoofer's equaliser lines say just "Channel".
    ReadEqualiser(in, record.Channel(kSubChannel), 5, subwoofer ? "Channel" : name);
}

constexpr const char* kNothingSent = "; nothing was sent";

// Whether the SlotMask byte marks slot `slot` as saved. A save writes only bits 0-3; a byte
// with any higher bit set was never written (a fresh controller's memory is all 0xFF), so
// no slot of it holds a save.
bool MarkedSaved(std::uint16_t mask, int slot) {
    // With four slots kSlotBits is 0x0F. A mask of 0x05 marks slots 1 and 3, while 0xFF leaves
    // 0xF0 outside the slot bits and so marks none.
    constexpr std::uint16_t kSlotBits = (1u << kControllerSlotCount) - 1;
    return (mask & ~kSlotBits) == 0 && (mask >> (slot - 1) & 1u) != 0;
}

// Why the controller's slot must not be laid over the file: it was never saved (its bytes
// are 0xFF or an old team's, and would switch every crossover section on at 24 dB), or the
// controller does not say. Only asked when a read would take the slot from the controller.
std::optional<std::string> SlotNotSaved(DeviceLink& link, int slot) {
    // Without a controller or with the link closed, ApplySettingsFile does not load the slot, so
    // there is nothing to object to and the file alone is used.
    if (!link.RemotePresent || !link.IsOpen()) {
        return std::nullopt;
    }
    const std::string config = "Config " + std::to_string(slot);
    const std::optional<std::uint16_t> mask = TryReadControllerMemory(link, kSlotMask);
    // A controller that does not answer is told apart from a slot that was never saved, but both
    // stop the read.
    if (!mask) {
        return config + " could not be checked: the remote controller did not answer" +
               kNothingSent;
    }
    if (!MarkedSaved(*mask, slot)) {
        return config + " has not been saved to the remote controller" + kNothingSent;
    }
    return std::nullopt;
}

}  // namespace

std::uint16_t CrossoverEnableMask(const AmpRecord& record, AmpKind kind) {
    // The low-pass bit of channel 5 is set for every kind, even one without a channel 5. The
    // lambda below skips that channel's low-pass, so its modes have no say in the bit.
    std::uint16_t mask = LowPassEnableBit(5);
    const auto addChannel = [&](int c) {
        const ChannelSettings& ch = record.Channel(c);
        if (!IsSubChannel(c) && SectionOn(ch.LP_Mode_B1, ch.LP_Mode_B2)) {
            mask |= LowPassEnableBit(c);
        }
        if (SectionOn(ch.HP_Mode_B3, ch.HP_Mode_B4)) {
            mask |= HighPassEnableBit(c);
        }
    };
    // Channels that the kind does not have add no bits, whatever their record holds. A kind with
    // channels 1 and 2 alone, all sections off, gives just the low-pass bit of channel 5.
    if (HasChannelsOneTwo(kind)) {
        addChannel(1);
        addChannel(2);
    }
    if (HasChannelsThreeFour(kind)) {
        addChannel(3);
        addChannel(4);
    }
    if (HasChannelFive(kind)) {
        addChannel(5);
    }
    return mask;
}

void SaveControllerSlot(DeviceLink& link, StatusWindow& status, int slot) {
    AmpModel& model = link.Model();
    // Returns without a word when nothing can be saved; the window is not even opened.
    if (!link.RemotePresent || !IsControllerSlot(slot) || !link.IsOpen()) {
        return;
    }
    status.Open();
    // Edits of the amplifier shown are moved into its record first, because WriteAmplifier reads
    // from the records and would otherwise save the values from before the edits.
    model.StoreWorking();
    for (int address = 1; address <= kAddressCount; ++address) {
        if (model.AmpTable[address] != 0) {
            WriteAmplifier(link, status, address, slot);
        }
    }
    // The slot is marked as saved only after the images have gone out, since MarkedSaved relies on
    // that mark when the slot is read later.
    WriteTeam(link, status, slot);
    status.Close();
}

// Lays the slot over the record of one amplifier and sends nothing to it. The settings file must
// already be in the record, because whatever the slot lacks or fails to deliver stays as it is
// there. The status window is neither opened nor closed here; the caller does both.
void LoadControllerSlot(DeviceLink& link, StatusWindow& status, int address, int slot) {
    AmpModel& model = link.Model();
    if (!link.RemotePresent || !link.IsOpen() || !AmpModel::IsAddress(address)) {
        return;
    }
    const int nibble = model.AmpTable[address] & kIdentityAddressNibble;
    const std::optional<std::uint16_t> base = SlotBase(nibble, slot);
    if (!base) {
        return;
    }
    SlotReader in(link, status, *base);
    in.Show(StatusWindow::kStepLine, "Loading Config-" + std::to_string(slot) + " of AMP-" +
                                         std::to_string(nibble) + " From EEPROM.");
    AmpRecord& record = model.Record(address);
    std::optional<std::uint16_t> mask;
    // The mask is read first because the crossover steps need it. If this read fails, the reader
    // refuses all later ones and the amplifier keeps the values it had.
    if (const auto word = in.Word(layout::kCrossoverMask)) {
        mask = static_cast<std::uint16_t>(*word);
        // The raw word is also kept in the record, besides being passed on to the crossover steps.
        record.FourChannel.ReservedWord = *mask;
    }
    const AmpKind kind = model.KindOf(address);
    if (HasChannelsOneTwo(kind)) {
        ReadChannelPair(in, model, address, 1, mask);
    }
    if (HasChannelsThreeFour(kind)) {
        ReadChannelPair(in, model, address, 3, mask);
    }
    if (HasChannelFive(kind)) {
        ReadChannelFive(in, model, address, kind == AmpKind::Subwoofer, mask);
    }
}

std::string SaveConfigQuestion(int slot) {
    return "Do you want to save current AMP settings to Config_" + std::to_string(slot) +
           ".zov file?";
}

std::string ReadConfigQuestion(int slot) {
    return "Do you want to read Config_" + std::to_string(slot) +
           ".zov file?All of the AMP Settings will be changed!";
}

std::string SlotFileNotSavedText(int slot, const std::string& reason) {
    return "Config_" + std::to_string(slot) + ".zov could not be written in " +
           std::filesystem::current_path().string() + " (" + reason +
           "). The DORVEX keeps the slot, but reading it back needs that file.";
}

// The path is relative, so the same slot number means another file once the current folder
// changes.
std::filesystem::path SlotFilePath(int slot) {
    return std::filesystem::path("Config_" + std::to_string(slot) + ".zov");
}

void SaveConfigCommand(DeviceLink& link, const OperationUi& ui, int slot) {
    // An invalid slot ends the command before the question is asked, because the second test runs
    // only if the first one is false.
    if (!IsControllerSlot(slot) ||
        ui.questions.Ask(kSlotCaption, SaveConfigQuestion(slot), Buttons::YesNo) != Answer::Yes) {
        return;
    }
    // A slot file that cannot be written does not keep the slot from the controller, but
    // the user is told: the file is what a later Read takes the settings from.
    std::error_code error;
    // The file is written before the controller, and its error is kept until both are done so that
    // the message comes last.
    const bool fileSaved = SaveSettingsFile(link.Model(), SlotFilePath(slot), &error);
    SaveControllerSlot(link, ui.status, slot);
    if (!fileSaved) {
        ui.questions.Inform(kSlotCaption, SlotFileNotSavedText(slot, error.message()));
    }
}

std::optional<std::string> SlotFileProblem(int slot) {
    const std::filesystem::path path = SlotFilePath(slot);
    std::error_code error;
    // Only a clear "does not exist" is answered here. If the check itself fails,
    // SettingsFileProblem below gets to judge the path.
    if (!std::filesystem::exists(path, error) && !error) {
        // The slot files live wherever the last file was opened or saved, which is easy to
        // lose track of: say which folder was looked in.
        const std::filesystem::path folder = std::filesystem::current_path(error);
        // The folder is left out of the text when it cannot be determined.
        return path.string() + " is not in the current folder" +
               (error ? std::string() : " (" + folder.string() + ")");
    }
    return SettingsFileProblem(path);
}

// Returns the text of a refusal, which the user has already been shown by then. No value comes
// back after a completed read, but also after a No or for an invalid slot, so it does not prove
// that settings were applied.
std::optional<std::string> ReadConfigCommand(DeviceLink& link, const OperationUi& ui, int slot,
                                             WholeSends* applied) {
    if (!IsControllerSlot(slot)) {
        return std::nullopt;
    }
    const auto refuse = [&ui](const std::string& text) -> std::optional<std::string> {
        ui.questions.Inform(kSlotCaption, text);
        return text;
    };
    // Without its file a read would send the reading defaults for everything the
    // controller does not keep (filter families, band switches): refused before asking.
    if (const auto problem = SlotFileProblem(slot)) {
        return refuse(*problem + kNothingSent);
    }
    if (ui.questions.Ask(kSlotCaption, ReadConfigQuestion(slot), Buttons::YesNo) != Answer::Yes) {
        return std::nullopt;
    }
    // Checked only after the Yes, so a No costs no exchange with the controller, and before
    // ApplySettingsFile, so a refusal leaves the records unchanged.
    if (const auto problem = SlotNotSaved(link, slot)) {
        return refuse(*problem);
    }
    // `ask` is false because the question was put above. The slot number makes ApplySettingsFile
    // overlay the controller's values on each amplifier's record before sending it.
    std::optional<WholeSends> done =
        ApplySettingsFile(link, link.Model(), ui, SlotFilePath(slot), false, slot);
    // A caller that passes `applied` receives the result and has to keep it itself; otherwise it
    // is kept on the model here.
    if (applied == nullptr) {
        KeepOnModel(link.Model(), done);
    } else if (done) {
        *applied = std::move(*done);
    }
    return std::nullopt;
}

}  // namespace orvan
