#include "link/device_link.h"

#include <algorithm>
#include <array>

namespace orvan {

DeviceLink::DeviceLink(AmpModel& model, Transport& transport, Clock& clock)
    : model_(model), transport_(transport), clock_(clock) {
    ClearTx();
}

bool DeviceLink::OpenLink() {
    model_.DeviceOpen = transport_.Open();
    if (model_.DeviceOpen) {
        linkLost_ = false;
        lossNoticePending_ = false;
    }
    return model_.DeviceOpen;
}

void DeviceLink::CloseLink() {
    if (model_.DeviceOpen) {
        transport_.Close();
        model_.DeviceOpen = false;
    }
}

void DeviceLink::ClearTx() {
    tx_.fill(0);
    tx_.front() = kFrameMark;
    tx_.back() = kFrameMark;
}

void DeviceLink::SetHeader(int channel) {
    tx_[0] = kFrameMark;
    tx_[1] = static_cast<std::uint8_t>(Command::RegisterWrite);
    tx_[2] = channel == 5 ? subcode::kWriteCh5 : subcode::kWriteMain;
    tx_[3] = CurrentNibble();
    tx_[8] = kFrameMark;
}

std::uint8_t DeviceLink::CurrentNibble() const {
    const int address = AmpModel::IsAddress(model_.CurrentAddress) ? model_.CurrentAddress : 0;
    return static_cast<std::uint8_t>(model_.AmpTable[address] & 0x0F);
}

void DeviceLink::SendOnce() {
    if (WriteTx() == kFrameLength) {
        ReplyPending = true;
    }
}

void DeviceLink::SendTwice() {
    if (WriteTxThenWait(kRepeatWaitMs)) {
        WriteTx();
    }
}

void DeviceLink::SendRegisterWrite() {
    if (!model_.DeviceOpen) {
        return;
    }
    SendTwice();
    if (model_.DeviceOpen) {
        clock_.Wait(kAfterWriteWaitMs);
    }
}

void DeviceLink::WriteRegister(int channel, int reg, std::uint32_t value) {
    WriteRegisterTo(channel == 5 ? subcode::kWriteCh5 : subcode::kWriteMain, CurrentNibble(), reg,
                    value);
}

void DeviceLink::WriteRegisterTo(std::uint8_t subCode, std::uint8_t addressNibble, int reg,
                                 std::uint32_t value) {
    tx_ = MakeRegisterWrite(subCode, addressNibble, static_cast<std::uint8_t>(reg), value);
    SendRegisterWrite();
}

std::uint32_t DeviceLink::ReadRegister(int reg, int address, int processor) {
    if (!AmpModel::IsAddress(address) || reg < 0) {
        return kFailedRead;
    }
    const bool main = processor == kMainProcessor;
    if ((main && reg >= 219) || (!main && reg >= 132)) {
        return kFailedRead;
    }
    const auto nibble = static_cast<std::uint8_t>(model_.AmpTable[address] & 0x0F);
    tx_ = MakeRegisterRead(main ? subcode::kReadMain : subcode::kReadCh5, nibble,
                           static_cast<std::uint8_t>(reg));
    // A closed link reads nothing by design (offline); that is no failure of the link.
    if (!model_.DeviceOpen) {
        return kFailedRead;
    }
    std::optional<std::uint32_t> value;
    if (WriteTxThenWait(kReadWaitMs)) {
        std::array<std::uint8_t, kReceiveLength> rx{};
        const std::size_t length = ReadReply(rx);
        value = ParseRegisterReply(std::span(rx.data(), length));
    }
    if (!value) {
        ++failures_.registerReads;
        DrainLateReplies();
    }
    return value.value_or(kFailedRead);
}

void DeviceLink::NoteFailedControllerRead() {
    ++failures_.controllerReads;
    DrainLateReplies();
}

void DeviceLink::DrainLateReplies() {
    // A reply that missed its read lands in the interface later and would answer the next
    // request. Reading it away here keeps every later value with its own register; on a
    // healthy link this never runs, so its traffic is exactly the protocol's.
    std::array<std::uint8_t, kReceiveLength> rx{};
    for (int i = 0; i < kMaxDrainReads && model_.DeviceOpen; ++i) {
        clock_.Wait(kDrainWaitMs);
        if (ReadReply(rx) == 0) {
            return;
        }
    }
}

void DeviceLink::ReadPresenceReply() {
    if (!ReplyPending) {
        return;
    }
    ReplyPending = false;
    std::array<std::uint8_t, kReceiveLength> rx{};
    const std::size_t length = ReadReply(rx);
    const auto identity = ParsePresenceReply(std::span(rx.data(), length), ExpectedPresenceLength);
    if (identity && ProbedAddress <= 10) {
        model_.AmpTable[ProbedAddress] = *identity;
    }
}

std::size_t DeviceLink::WriteTx() {
    if (!model_.DeviceOpen) {
        return 0;
    }
    const std::size_t written = transport_.Write(tx_);
    if (written < tx_.size()) {
        ++failures_.writes;
    }
    NoteLinkLoss();
    return written;
}

std::size_t DeviceLink::ReadReply(std::span<std::uint8_t> buffer) {
    if (!model_.DeviceOpen) {
        return 0;
    }
    // A transport that claims more than the buffer holds must not make us read past it.
    const std::size_t length = std::min(transport_.Read(buffer), buffer.size());
    NoteLinkLoss();
    return length;
}

bool DeviceLink::WriteTxThenWait(std::uint32_t ms) {
    WriteTx();
    if (!model_.DeviceOpen) {
        return false;
    }
    clock_.Wait(ms);
    return true;
}

bool DeviceLink::TakeLinkLostNotice() {
    const bool notice = lossNoticePending_;
    lossNoticePending_ = false;
    return notice;
}

void DeviceLink::NoteLinkLoss() {
    if (!model_.DeviceOpen || !transport_.LinkLost()) {
        return;
    }
    // An unplugged interface fails every later transfer, each after its timeout. Closed
    // now, the rest of a running operation goes by as on a closed link: no frames, no
    // waits, failed reads.
    transport_.Close();
    model_.DeviceOpen = false;
    ReplyPending = false;
    linkLost_ = true;
    lossNoticePending_ = true;
}

}  // namespace orvan
