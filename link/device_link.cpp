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

// The device a frame is meant for, as LinkFailures counts them: the address nibble of a
// register frame, the remote controller for its commands; a presence query is meant for
// no device anybody knows yet.
std::optional<std::size_t> DeviceOfFrame(const CommandFrame& frame) {
    switch (static_cast<Command>(frame[1])) {
        case Command::RegisterWrite:
        case Command::RegisterRead:
            return frame[3] & 0x0F;
        case Command::ControllerWrite:
        case Command::ControllerRead:
        case Command::ControllerCheck:
            return LinkFailures::kController;
        case Command::Presence:
            break;
    }
    return std::nullopt;
}

void CountFor(LinkFailures& failures, const CommandFrame& frame, std::size_t times) {
    if (const auto device = DeviceOfFrame(frame)) {
        failures.byDevice[*device] += times;
    }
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
    if (reply.length == 0) {
        return std::nullopt;  // nobody at this address (or not yet)
    }
    const std::optional<std::uint16_t> identity =
        ParsePresenceReply(reply.Bytes(), kPresenceReplyLength);
    if (!identity || (*identity & 0x0F) != address) {
        // An amplifier answers with its own address in the identity: a reply with another
        // one answered an earlier query late, and the answer to this one may still come.
        NoteStrayReply();
        return std::nullopt;
    }
    return identity;
}

std::uint8_t DeviceLink::CurrentNibble() const {
    const int address = AmpModel::IsAddress(model_.CurrentAddress) ? model_.CurrentAddress : 0;
    return static_cast<std::uint8_t>(model_.AmpTable[address] & 0x0F);
}

void DeviceLink::WriteRegister(std::uint8_t addressNibble, reg::Register where,
                               std::uint32_t value) {
    const RegisterWrite write{addressNibble, where, value};
    WriteRegisters({&write, 1});
}

void DeviceLink::WriteRegisters(std::span<const RegisterWrite> writes) {
    for (const RegisterWrite& write : writes) {
        if (writeLog_ != nullptr) {
            writeLog_->Note(write);
        }
        const CommandFrame frame =
            MakeRegisterWrite(WriteSubCode(write.Where.processor), write.Nibble,
                              static_cast<std::uint8_t>(write.Where.number), write.Value);
        if (Send(frame, kRepeatWaitMs)) {
            Send(frame, kAfterWriteWaitMs);
        } else {
            NoteNotSent(frame);  // the repeat
        }
    }
}

std::uint32_t DeviceLink::ReadRegister(int reg, int address, int processor) {
    if (!AmpModel::IsAddress(address)) {
        return kFailedRead;
    }
    const reg::Processor which =
        processor == kMainProcessor ? reg::Processor::Main : reg::Processor::ChannelFive;
    return ReadRegister({which, reg}, TargetAt(model_, address));
}

std::uint32_t DeviceLink::ReadRegister(reg::Register where, AmpTarget amp) {
    const bool main = where.processor == reg::Processor::Main;
    const int count = main ? reg::kMainRegisterCount : reg::kCh5RegisterCount;
    if (where.number < 0 || where.number >= count || where.processor == reg::Processor::Both) {
        return kFailedRead;
    }
    const CommandFrame request =
        MakeRegisterRead(main ? subcode::kReadMain : subcode::kReadCh5, amp.Nibble,
                         static_cast<std::uint8_t>(where.number));
    // A closed link reads nothing by design (offline); that is no failure of the link,
    // unless it closed because it was lost.
    if (!model_.DeviceOpen) {
        NoteNotSent(request);
        return kFailedRead;
    }
    const std::optional<Reply> reply = Exchange(request, kReadWaitMs);
    const std::optional<std::uint32_t> value =
        reply ? ParseRegisterReply(reply->Bytes()) : std::nullopt;
    if (!value) {
        ++failures_.registerReads;
        ++failures_.byDevice[amp.Nibble];
        DrainLateReplies();
    }
    return value.value_or(kFailedRead);
}

void DeviceLink::NoteFailedControllerRead() {
    ++failures_.controllerReads;
    ++failures_.byDevice[LinkFailures::kController];
    DrainLateReplies();
}

void DeviceLink::NoteStrayReply() {
    ++strayReplies_;
    DrainLateReplies();
}

void DeviceLink::NoteNotSent(const CommandFrame& frame, std::size_t times) {
    if (!linkLost_ || model_.DeviceOpen) {
        return;
    }
    failures_.notSent += times;
    CountFor(failures_, frame, times);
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
        NoteNotSent(frame);
        return 0;
    }
    const std::size_t written = transport_.Write(frame);
    if (written < frame.size()) {
        ++failures_.writes;
        CountFor(failures_, frame, 1);
    } else {
        ++framesWritten_;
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
    ++failures_.linksLost;
}

}  // namespace orvan
