#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "link/clock.h"
#include "link/command_frame.h"
#include "link/link_failures.h"
#include "link/register_map.h"
#include "link/register_writes.h"
#include "link/transport.h"
#include "link/write_log.h"
#include "model/amp_model.h"

namespace orvan {

// The link to the amplifiers. Senders hand it whole frames: Send writes one and waits
// the time that must follow it, Exchange writes one and reads the reply, QueryPresence
// asks whether an amplifier answers at an address; register reads and writes are built
// on those. Every transfer goes through one place that counts the failed ones and notices
// a lost interface. While the link is closed (`AmpModel::DeviceOpen` false) nothing is
// sent, nothing is waited for, and a register read gives 0xFFFFFFFF — the program then
// works on the model only. A transfer that finds the interface gone
// (Transport::LinkLost) closes the link on the spot, so the rest of whatever was running
// finishes at once as on a closed link.
class DeviceLink {
  public:
    // Every register write: two writes 5 ms apart, then 5 ms before the next frame.
    static constexpr std::uint32_t kRepeatWaitMs = 5;
    static constexpr std::uint32_t kAfterWriteWaitMs = 5;
    // Between the request and the reply of a register read.
    static constexpr std::uint32_t kReadWaitMs = 20;
    static constexpr std::uint32_t kFailedRead = 0xFFFFFFFF;
    // After a read that failed, its reply may still be on its way; the next read would
    // take it for its own and every later value would be off by one. So the link reads
    // the interface empty first: each drain read after this short pause, until one gets
    // nothing, and never more than this many, so that a device that keeps sending
    // cannot hold the program.
    static constexpr std::uint32_t kDrainWaitMs = 5;
    static constexpr int kMaxDrainReads = 4;

    DeviceLink(AmpModel& model, Transport& transport, Clock& clock);

    // Opens the transport once at start; DeviceOpen tells whether it worked.
    bool OpenLink();
    // Closes the transport when it is open.
    void CloseLink();
    // Whether frames go out now.
    bool IsOpen() const { return model_.DeviceOpen; }
    // Whether an operation is to go through its sends: on an open link they go out; on a
    // lost one each is counted as not sent, so that what the operation left undone is
    // known in full. Offline (never open) there is nothing to do.
    bool OperationsRun() const { return model_.DeviceOpen || linkLost_; }

    // Writes `frame` once, then waits `waitMs`, unless the link is closed by then: false
    // when it is (the caller has nothing more to send or wait for). What the interface
    // took is not looked at here; a short write is counted as a failure.
    bool Send(const CommandFrame& frame, std::uint32_t waitMs);
    // Send, then one read: the reply, or nothing when the link is closed by then or the
    // read brought no bytes. Whether the reply is a good one is the caller's to judge.
    std::optional<Reply> Exchange(const CommandFrame& frame, std::uint32_t waitMs);
    // Asks whether an amplifier answers at `address`: the presence query once, then
    // `whileWaiting` (the time the amplifier needs to answer, spent however the caller
    // likes), then its reply. Gives the identity the amplifier reported; nothing when the
    // query did not go out whole, the link is closed by then, or the reply is not a
    // presence reply for `address` (an identity whose low nibble is another address is a
    // late answer to an earlier query: it is no answer here, and the interface is read
    // empty after it, as after any reply that is not the one asked for). `whileWaiting`
    // runs in every case.
    std::optional<std::uint16_t> QueryPresence(std::uint8_t address,
                                               const std::function<void()>& whileWaiting);

    // Address nibble of the current amplifier's identity (0 while no amplifier is current).
    std::uint8_t CurrentNibble() const;
    // One register write to the amplifier with `addressNibble`: the frame twice, 5 ms
    // apart, then 5 ms before the next frame.
    void WriteRegister(std::uint8_t addressNibble, reg::Register where, std::uint32_t value);
    // The writes in order, each as WriteRegister makes it.
    void WriteRegisters(std::span<const RegisterWrite> writes);
    // Notes every later WriteRegister in `log` (null: none), which must outlive its use
    // here. Noting sends and waits nothing: the frames stay exactly the same.
    void SetWriteLog(WriteLog* log) { writeLog_ = log; }
    // One register of the amplifier at `address` on processor 16 (main) or 32 (channel
    // 5); 0xFFFFFFFF when the address or register is out of range, the link is closed or
    // the reply is bad. A read that went out and failed is counted and followed by the
    // drain reads; a good read sends exactly its frame and one read.
    std::uint32_t ReadRegister(int reg, int address, int processor);
    // One register of `amp`, as WriteRegisters would write it there (main or channel-5
    // processor; a read of both is out of range).
    std::uint32_t ReadRegister(reg::Register where, AmpTarget amp);

    // A remote-controller memory read that went out and got no valid reply: counted, and
    // followed by the drain reads while the link is still open.
    void NoteFailedControllerRead();
    // A reply that came but was not the answer to the request (a late reply to an earlier
    // one): counted among the stray replies and followed by the drain reads.
    void NoteStrayReply();
    // `frame` was to go out `times` times but the link had been lost before: counted as
    // not sent, for the device it was meant for. On a link that was never open (offline
    // work) nothing is counted.
    void NoteNotSent(const CommandFrame& frame, std::size_t times = 1);

    // The transfers that failed since the link was made (or since ResetFailures).
    const LinkFailures& Failures() const { return failures_; }
    void ResetFailures() { failures_ = {}; }
    // What to tell the user about the failures since `mark` (an earlier Failures()),
    // nothing when there were none. See LinkFailureMessage for the sentences.
    std::optional<std::string> FailureMessageSince(const LinkFailures& mark) const {
        return LinkFailureMessage(failures_.Since(mark));
    }

    // Frames the interface took whole since the link was made.
    std::size_t FramesWritten() const { return framesWritten_; }
    // Replies that answered another request than the one they were read for (late ones),
    // all discarded.
    std::size_t StrayReplies() const { return strayReplies_; }

    // True once a transfer found the link lost; cleared when OpenLink opens it again.
    bool LinkWasLost() const { return linkLost_; }
    // True the first time it is asked after the link was lost, false after that, so the
    // window and the command line tell the user exactly once.
    bool TakeLinkLostNotice();

    AmpModel& Model() { return model_; }
    const AmpModel& Model() const { return model_; }
    Clock& Time() { return clock_; }

    // The remote controller answered its check (cleared by a failed check or memory read).
    // Discovery clears it before it asks, so that a check that never ran (the link lost
    // before it) leaves the controller not present.
    bool RemotePresent = true;

  private:
    // The one write and the one read every transfer goes through. WriteFrame returns
    // what the transport took, ReadInto the length read (never more than the buffer);
    // both give 0 at once while the link is closed.
    std::size_t WriteFrame(const CommandFrame& frame);
    std::size_t ReadInto(std::span<std::uint8_t> buffer);
    // Closes the link when the transport says the interface is gone.
    void NoteLinkLoss();
    // Reads whatever is still waiting in the interface, after a failed read.
    void DrainLateReplies();

    AmpModel& model_;
    Transport& transport_;
    Clock& clock_;
    WriteLog* writeLog_ = nullptr;
    bool linkLost_ = false;
    bool lossNoticePending_ = false;
    LinkFailures failures_;
    std::size_t framesWritten_ = 0;
    std::size_t strayReplies_ = 0;
};

}  // namespace orvan
