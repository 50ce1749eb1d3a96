#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "link/clock.h"
#include "link/command_frame.h"
#include "link/link_failures.h"
#include "link/panel_hooks.h"
#include "link/transport.h"
#include "model/amp_model.h"

namespace orvan {

// The link to the amplifiers: one transmit frame that every sender fills in place, the
// four transfer primitives with their waits and reply checks, and the link state. While
// the link is closed (`AmpModel::DeviceOpen` false) nothing is sent, nothing is waited
// for, and a register read gives 0xFFFFFFFF — the program then works on the model only.
// A transfer that finds the interface gone (Transport::LinkLost) closes the link on the
// spot, so the rest of whatever was running finishes at once as on a closed link.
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

    // The shared transmit frame.
    CommandFrame& Tx() { return tx_; }
    // Bytes 1..7 cleared, the two marks set.
    void ClearTx();
    // AA 02 sub addr for the current amplifier: sub-code 0x22 for channel 5, else 0x12.
    void SetHeader(int channel);
    // Address nibble of the current amplifier's identity.
    std::uint8_t CurrentNibble() const;

    // Writes the frame once; a complete write leaves a presence reply pending.
    void SendOnce();
    // Writes the frame, waits 5 ms, writes it again.
    void SendTwice();
    // SendTwice, then the 5 ms every register write is followed by.
    void SendRegisterWrite();
    // Header for the current amplifier and `channel`, register and value, sent as a
    // register write.
    void WriteRegister(int channel, int reg, std::uint32_t value);
    // A register write with an explicit sub-code and address nibble (operations that
    // address amplifiers other than the current one).
    void WriteRegisterTo(std::uint8_t subCode, std::uint8_t addressNibble, int reg,
                         std::uint32_t value);
    // One register of the amplifier at `address` on processor 16 (main) or 32 (channel
    // 5); 0xFFFFFFFF when the address or register is out of range, the link is closed or
    // the reply is bad. A read that went out and failed is counted and followed by the
    // drain reads; a good read sends exactly its frame and one read.
    std::uint32_t ReadRegister(int reg, int address, int processor);
    // Reads the reply to the last presence query when one is pending and stores the
    // identity of the probed address.
    void ReadPresenceReply();

    // The transfers every sender goes through. WriteTx writes the transmit frame and
    // returns what the transport took; ReadReply reads one reply and returns its length
    // (never more than the buffer). Both give 0 at once while the link is closed.
    std::size_t WriteTx();
    std::size_t ReadReply(std::span<std::uint8_t> buffer);
    // WriteTx, then the wait that follows the frame, unless the link is closed by then:
    // false when it is (the caller has nothing more to send or wait for).
    bool WriteTxThenWait(std::uint32_t ms);

    // A remote-controller memory read that went out and got no valid reply: counted, and
    // followed by the drain reads while the link is still open.
    void NoteFailedControllerRead();

    // The transfers that failed since the link was made (or since ResetFailures).
    const LinkFailures& Failures() const { return failures_; }
    void ResetFailures() { failures_ = {}; }
    // What to tell the user about the failures since `mark` (an earlier Failures()),
    // nothing when there were none. See LinkFailureMessage for the sentences.
    std::optional<std::string> FailureMessageSince(const LinkFailures& mark) const {
        return LinkFailureMessage(failures_.Since(mark));
    }

    // True once a transfer found the link lost; cleared when OpenLink opens it again.
    bool LinkWasLost() const { return linkLost_; }
    // True the first time it is asked after the link was lost, false after that, so the
    // window and the command line tell the user exactly once.
    bool TakeLinkLostNotice();

    AmpModel& Model() { return model_; }
    Clock& Time() { return clock_; }
    Transport& Wire() { return transport_; }
    PanelHooks& Hooks() { return *hooks_; }
    void SetHooks(PanelHooks* hooks) { hooks_ = hooks != nullptr ? hooks : &quietHooks_; }

    // Presence-query state (owned by discovery).
    bool ReplyPending = false;
    std::uint8_t ExpectedPresenceLength = 5;
    std::uint8_t ProbedAddress = 1;
    // The remote controller answered (cleared by a failed check or memory read).
    bool RemotePresent = true;

  private:
    // Closes the link when the transport says the interface is gone.
    void NoteLinkLoss();
    // Reads whatever is still waiting in the interface, after a failed read.
    void DrainLateReplies();

    AmpModel& model_;
    Transport& transport_;
    Clock& clock_;
    PanelHooks quietHooks_;
    PanelHooks* hooks_ = &quietHooks_;
    CommandFrame tx_{};
    bool linkLost_ = false;
    bool lossNoticePending_ = false;
    LinkFailures failures_;
};

}  // namespace orvan
