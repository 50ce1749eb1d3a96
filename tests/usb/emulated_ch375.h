#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulated_bus.h"

// The GLib / umockdev types stay out of the tests: only the .cpp sees them.
typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace orvan::testing {

using Bytes = std::vector<std::uint8_t>;

// A CH375 in its built-in firmware mode, emulated under umockdev for the real libusb in
// this very process (the test links the umockdev preload library). Its usbfs node answers
// the URB ioctls libusb uses: every frame on the bulk OUT endpoint 0x02 goes to a
// SimulatedBus, and a bulk IN URB on 0x82 completes as soon as the bus has a reply for it,
// so the amplifiers behind it answer as the simulated bus does. A read nobody answers is
// left pending until libusb gives up and discards it, which is what a real silent device
// does; a reply nobody reads waits in the chip for the next read.
//
// On top of that the device can misbehave on purpose: replace replies, halt an endpoint
// (every URB on it fails with EPIPE until the host clears the halt), hand a presence reply
// to the read after its own, or vanish in the middle of a read or before a given frame
// (pending URBs end with ESHUTDOWN, later ioctls fail with ENODEV, and a "remove" uevent
// goes out before the node disappears, as when the plug is pulled).
//
// The ioctl handler runs on umockdev's worker thread; everything it shares with the test
// is behind one mutex.
class EmulatedCh375 {
  public:
    EmulatedCh375();
    ~EmulatedCh375();
    EmulatedCh375(const EmulatedCh375&) = delete;
    EmulatedCh375& operator=(const EmulatedCh375&) = delete;

    // Connects the device with these USB ids, also again after Unplug (the amplifiers
    // keep their state), and sends the "add" uevent; false (and Error() says why) when
    // umockdev refused it.
    bool Plug(std::uint16_t vendorId, std::uint16_t productId);
    const std::string& Error() const { return error_; }

    // Pulls the plug now: pending URBs end, the node answers ENODEV, a "remove" uevent
    // goes out and the device leaves the testbed. Safe from any thread; once is enough.
    void Unplug();
    // Pulls the plug from a helper thread as soon as a read is pending on 0x82 after at
    // least `frames` frames arrived on 0x02 (so the read is in flight when it happens).
    void UnplugDuringReadAfter(std::size_t frames);
    // Pulls the plug between two transfers once `frames` frames (counted since the device
    // was made) reached the bus: the next frame's OUT URB fails with ENODEV, as does every
    // transfer after it, and the "remove" uevent goes out first, as Unplug sends it. The
    // replies up to that frame are read as usual, so the pull can be placed anywhere in a
    // run by counting its frames.
    void UnplugAfterFrame(std::size_t frames);
    // The reply to the `query`-th presence query (AA 01 01 <address> ..., counted from 1
    // since the device was made) misses its read, which times out, and waits in the chip
    // for the read after it, as a slow amplifier's late reply does. Several may be late.
    void LatePresenceReply(std::size_t query);
    // Presence queries that reached the bus so far.
    std::size_t PresenceQueries() const;
    // Waits until the device is gone; false on timeout.
    bool WaitUntilGone(std::chrono::milliseconds limit);

    // The next replies leave the device as these bytes instead of what the bus answered
    // (one replacement per reply; the bus's own reply is dropped).
    void ReplaceNextReply(Bytes bytes);
    // The next read gets its reply only at the moment the host gives up on it: the URB
    // completes just before the discard arrives (which then fails with EINVAL, as the
    // kernel's does for a finished URB).
    void AnswerNextReadAtItsDeadline();
    // The next read is never answered: the device's reply comes only after the host gave
    // up on that read (it times out and is discarded), and waits in the chip for the read
    // after it, as a slow amplifier's late reply does.
    void HoldNextReplyPastItsRead();
    // While held, frames on 0x02 are not taken: the OUT URB stays pending (a chip that
    // NAKs), and the frame never reaches the bus.
    void HoldFrames(bool hold);
    // Halts an endpoint: every URB on it fails with EPIPE until CLEAR_HALT for it.
    void Halt(std::uint8_t endpoint);

    // What the host did.
    std::vector<Bytes> Frames() const;               // every frame that reached the bus
    std::size_t IoctlCount() const;                  // ioctls on the node, of any kind
    std::vector<std::uint8_t> ClearedHalts() const;  // endpoints, in order
    std::vector<int> ClaimedInterfaces() const;
    std::size_t DiscardedUrbs() const;

    // The amplifiers behind the device. Only while no transfer is running.
    SimulatedBus& Bus() { return bus_; }

    // Called on umockdev's worker thread for every ioctl on the node.
    bool Serve(UMockdevIoctlClient* client);

  private:
    struct Urb {
        UMockdevIoctlData* data = nullptr;  // one reference held while in our lists
        std::uint8_t endpoint = 0;
        bool answerAtDeadline = false;  // a read answered only when the host discards it
        bool neverAnswered = false;     // a read whose reply comes after it was discarded
    };

    bool SubmitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg,
                   std::unique_lock<std::mutex>& lock);
    bool ReapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    bool DiscardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    bool ClearHalt(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    // Driver queries, capabilities, disconnect-and-claim: what the kernel says for a chip
    // that no kernel driver is bound to. False for the rest (umockdev's defaults).
    bool AnswerLikeTheKernel(UMockdevIoctlClient* client, unsigned long request,
                             UMockdevIoctlData* arg);
    // Counts the ioctl and remembers what the tests look at.
    void Note(unsigned long request, UMockdevIoctlData* arg);
    // Finishes waiting reads with the replies the bus has, oldest read first.
    void AnswerReadsLocked();
    // Takes the bus's next reply (or its replacement); false when the bus has none.
    bool NextReply(Bytes& reply);
    // The plug comes out under a frame submitted now: waits (the lock given up meanwhile)
    // until the helper thread has pulled it. False when there is no pull due.
    bool PullBeforeFrameLocked(std::unique_lock<std::mutex>& lock);
    // Starts the helper thread that pulls the plug once a pull is due, and stops it (a
    // pull armed that never came due is called off).
    void StartUnplugger();
    void StopUnplugger();
    void GoneLocked();
    static void Release(std::deque<Urb>& urbs);

    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    std::string devnode_;
    std::string syspath_;
    std::string error_;
    // Plugging and unplugging may come from two threads; the testbed sees one at a time.
    std::mutex bedMutex_;
    bool plugged_ = false;
    bool removed_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    SimulatedBus bus_;
    bool gone_ = false;
    // URBs the device finished (with their status) and IN URBs still waiting for a reply.
    struct Finished {
        Urb urb;
        int status = 0;
        Bytes received;  // IN: the bytes that go into the host's buffer
        int actualLength = 0;
    };
    std::deque<Finished> finished_;
    std::deque<Urb> waiting_;  // pending URBs: reads without a reply, held frames
    std::deque<Bytes> replacements_;
    std::set<std::uint8_t> halted_;
    std::vector<Bytes> frames_;
    std::size_t ioctls_ = 0;
    std::vector<std::uint8_t> clearedHalts_;
    std::vector<int> claimed_;
    std::size_t discarded_ = 0;
    std::size_t unplugAfterFrames_ = 0;
    bool unplugArmed_ = false;
    bool readPendingAfterArm_ = false;
    std::optional<std::size_t> pullAfterFrames_;  // UnplugAfterFrame, until it struck
    bool pullBeforeFrame_ = false;                // a frame waits for the plug to come out
    std::size_t unplugArming_ = 0;                // changes when a pull is armed anew
    std::size_t presenceQueries_ = 0;
    std::set<std::size_t> latePresenceReplies_;
    bool stopping_ = false;
    bool holdingFrames_ = false;
    bool answerNextAtDeadline_ = false;
    bool holdNextReply_ = false;
    std::thread unplugger_;
};

// The descriptor blob of the chip (device + configuration descriptors, as sysfs shows
// them) with the given ids.
std::string Ch375Descriptors(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace orvan::testing
