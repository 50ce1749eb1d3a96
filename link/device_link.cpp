#include "link/device_link.h"

#include <algorithm>

namespace orvan {

namespace {

std::uint8_t WriteSubCode(reg::Processor processor) {
    switch (processor) {
        case reg::Processor::ChannelFive:
            return subcode::kWriteCh5;
        case reg::Processor::Both:
            return subcode::kWriteBoth;
        case reg::Processor::Main:
            break;
    }
    return subcode::kWriteMain;
}

}  // namespace

DeviceLink::DeviceLink(AmpModel& model, Transport& transport, Clock& clock)
    : model_(model), transport_(transport), clock_(clock) {}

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

bool DeviceLink::Send(const CommandFrame& frame, std::uint32_t waitMs) {
    WriteFrame(frame);
    if (!model_.DeviceOpen) {
        return false;
    }
    clock_.Wait(waitMs);
    return true;
}

std::optional<Reply> DeviceLink::Exchange(const CommandFrame& frame, std::uint32_t waitMs) {
    if (!Send(frame, waitMs)) {
        return std::nullopt;
    }
    Reply reply;
    reply.length = ReadInto(reply.buffer);
    if (reply.length == 0) {
        return std::nullopt;
    }
    return reply;
}

std::optional<std::uint16_t> DeviceLink::QueryPresence(std::uint8_t address,
                                                       const std::function<void()>& whileWaiting) {
    // Only a query that went out whole is answered; after a short write nothing is read,
    // so no stray reply is taken for the answer.
    const bool sent = WriteFrame(MakePresenceQuery(address)) == kFrameLength;
    if (whileWaiting) {
        whileWaiting();
    }
    if (!sent || !model_.DeviceOpen) {
        return std::nullopt;
    }
    Reply reply;
    reply.length = ReadInto(reply.buffer);
    return ParsePresenceReply(reply.Bytes(), kPresenceReplyLength);
}

std::uint8_t DeviceLink::CurrentNibble() const {
    const int address = AmpModel::IsAddress(model_.CurrentAddress) ? model_.CurrentAddress : 0;
    return static_cast<std::uint8_t>(model_.AmpTable[address] & 0x0F);
}

void DeviceLink::WriteRegister(std::uint8_t addressNibble, reg::Register where,
                               std::uint32_t value) {
    const CommandFrame frame = MakeRegisterWrite(WriteSubCode(where.processor), addressNibble,
                                                 static_cast<std::uint8_t>(where.number), value);
    if (Send(frame, kRepeatWaitMs)) {
        Send(frame, kAfterWriteWaitMs);
    }
}

std::uint32_t DeviceLink::ReadRegister(int reg, int address, int processor) {
    if (!AmpModel::IsAddress(address) || reg < 0) {
        return kFailedRead;
    }
    const bool main = processor == kMainProcessor;
    if ((main && reg >= reg::kMainRegisterCount) || (!main && reg >= reg::kCh5RegisterCount)) {
        return kFailedRead;
    }
    // A closed link reads nothing by design (offline); that is no failure of the link.
    if (!model_.DeviceOpen) {
        return kFailedRead;
    }
    const auto nibble = static_cast<std::uint8_t>(model_.AmpTable[address] & 0x0F);
    const std::optional<Reply> reply =
        Exchange(MakeRegisterRead(main ? subcode::kReadMain : subcode::kReadCh5, nibble,
                                  static_cast<std::uint8_t>(reg)),
                 kReadWaitMs);
    const std::optional<std::uint32_t> value =
        reply ? ParseRegisterReply(reply->Bytes()) : std::nullopt;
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
    Reply late;
    for (int i = 0; i < kMaxDrainReads && model_.DeviceOpen; ++i) {
        clock_.Wait(kDrainWaitMs);
        if (ReadInto(late.buffer) == 0) {
            return;
        }
    }
}

std::size_t DeviceLink::WriteFrame(const CommandFrame& frame) {
    if (!model_.DeviceOpen) {
        return 0;
    }
    const std::size_t written = transport_.Write(frame);
    if (written < frame.size()) {
        ++failures_.writes;
    }
    NoteLinkLoss();
    return written;
}

std::size_t DeviceLink::ReadInto(std::span<std::uint8_t> buffer) {
    if (!model_.DeviceOpen) {
        return 0;
    }
    // A transport that claims more than the buffer holds must not make us read past it.
    const std::size_t length = std::min(transport_.Read(buffer), buffer.size());
    NoteLinkLoss();
    return length;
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
    linkLost_ = true;
    lossNoticePending_ = true;
}

}  // namespace orvan
