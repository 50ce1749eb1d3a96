/*
 * Stands in for a USB device below libusb: usbfs ioctls arrive in Serve, which takes mutex_ and
 * passes them on by request. A submitted OUT frame goes to the simulated bus, while an IN URB
 * waits in waiting_ until that bus has a reply. Completed URBs move to finished_ with their
 * status, and the host collects them from there by reaping. Faults are flags and counters that the
 * submit, discard and reap steps consult. A helper thread can pull the plug while an ioctl is in
 * progress. Where both locks are needed, bedMutex_ is taken before mutex_.
 */
#include "tests/usb/emulated_ch375.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

namespace orvan::testing {
namespace {

constexpr std::uint8_t kDataOut = 0x02;
constexpr std::uint8_t kDataIn = 0x82;
constexpr std::size_t kPacket = 64;

// The bus and device numbers recur in the N:, DEVNAME, BUSNUM, DEVNUM, busnum and devnum entries
// of DeviceDescription; change them together.
constexpr const char* kDevNode = "/dev/bus/usb/001/002";
constexpr const char* kDevicePath = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";

// Low byte first, as USB descriptors store 16-bit fields: 0x1234 gives "3412". The fifth char is
// for the terminator.
std::string Hex16LittleEndian(std::uint16_t value) {
    std::array<char, 5> text{};
    std::snprintf(text.data(), text.size(), "%02X%02X", value & 0xFF, value >> 8);
    return text.data();
}

// TRUE tells umockdev that the ioctl has been answered, FALSE leaves it to the default handling.
// Serve must therefore have completed the client whenever it returns true.
gboolean OnHandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedCh375*>(self)->Serve(client) ? TRUE : FALSE;
}

usbdevfs_urb* UrbOf(UMockdevIoctlData* data) {
    return reinterpret_cast<usbdevfs_urb*>(data->data);
}

// AA 01 01 <address> ...: the presence query of the amplifier protocol.
bool IsPresenceQuery(const Bytes& frame) {
    // The length test asks for a fourth byte, so a bare AA 01 01 without an address is not counted
    // as a query.
    return frame.size() > 3 && frame[0] == 0xAA && frame[1] == 0x01 && frame[2] == 0x01;
}

}  // namespace

// The ids are the only variable part and fill four digits each, so the blob has the same length
// for any pair of ids.
std::string Ch375Descriptors(std::uint16_t vendorId, std::uint16_t productId) {
    // Device descriptor: USB 1.1, vendor class, EP0 8 bytes, release 1.00, one
    // configuration. Configuration: one vendor-class interface with the bulk data pair
    // 0x82 / 0x02 (64 bytes) and the interrupt endpoint 0x81.
    return "12011001FF803708" + Hex16LittleEndian(vendorId) + Hex16LittleEndian(productId) +
           "0001000000010902270001010080320904000003FF8037000705820240000007050202400000"
           "07058103080001";
}

namespace {

// The device as udev and sysfs describe it; libusb needs every one of these lines to
// enumerate and open it.
std::string DeviceDescription(std::uint16_t vendorId, std::uint16_t productId) {
    // The doubled backslash leaves a literal \n inside the attribute value, which umockdev's text
    // format turns into the newline sysfs shows. The real newline added in the loop ends the
    // record itself.
    const std::string lines[] = {
        std::string("P: ") + kDevicePath,
        "N: bus/usb/001/002",
        "E: SUBSYSTEM=usb",
        "E: DEVTYPE=usb_device",
        std::string("E: DEVNAME=") + kDevNode,
        "E: BUSNUM=001",
        "E: DEVNUM=002",
        "A: busnum=1\\n",
        "A: devnum=2\\n",
        "A: bConfigurationValue=1\\n",
        "A: speed=12\\n",
        "H: descriptors=" + Ch375Descriptors(vendorId, productId),
    };
    std::string text;
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    return text;
}

}  // namespace

// The signal handler keeps a bare pointer to this object, so the object has to stay at its address
// for as long as handler_ can fire. No device is visible until Plug.
EmulatedCh375::EmulatedCh375() {
    testbed_ = umockdev_testbed_new();
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&OnHandleIoctl), this);
    bus_.Open();
}

EmulatedCh375::~EmulatedCh375() {
    {
        // Set under the mutex so that a thread about to wait on changed_ cannot miss it. The
        // helper must be joined before the testbed is cleared, because it may be inside Unplug,
        // which uses testbed_.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (unplugger_.joinable()) {
        unplugger_.join();
    }
    // No transfer runs any more (the transport is closed before the device goes); the
    // testbed goes before the handler it calls.
    g_clear_object(&testbed_);
    g_clear_object(&handler_);
    std::lock_guard lock(mutex_);
    for (Finished& done : finished_) {
        umockdev_ioctl_data_unref(done.urb.data);
    }
    finished_.clear();
    Release(waiting_);
}

// Drops the one reference each entry owns and empties the list, so none is dropped twice. The
// caller holds mutex_. Entries of finished_ are of another type and are released by their own
// loops.
void EmulatedCh375::Release(std::deque<Urb>& urbs) {
    for (Urb& urb : urbs) {
        umockdev_ioctl_data_unref(urb.data);
    }
    urbs.clear();
}

// Holds bedMutex_ throughout, so an Unplug from another thread runs entirely before or after it. A
// second call while the device is present fails and leaves the connection as it is.
bool EmulatedCh375::Plug(std::uint16_t vendorId, std::uint16_t productId) {
    std::lock_guard bedLock(bedMutex_);
    if (plugged_ && !removed_) {
        error_ = "already plugged in";
        return false;
    }
    GError* error = nullptr;
    if (plugged_) {
        // Plugged in again: a fresh connection with the amplifiers as they were.
        umockdev_testbed_detach_ioctl(testbed_, kDevNode, nullptr);
        // Only the state of the connection is reset. bus_, frames_, the counters, queued
        // replacements and the one-shot read flags carry over. After five frames on the first
        // connection, UnplugAfterFrame(7) lets two more through on the second.
        std::lock_guard lock(mutex_);
        for (Finished& done : finished_) {
            umockdev_ioctl_data_unref(done.urb.data);
        }
        finished_.clear();
        Release(waiting_);
        halted_.clear();
        gone_ = false;
        unplugArmed_ = false;
        readPendingAfterArm_ = false;
        pullAfterFrames_.reset();
        pullBeforeFrame_ = false;
    }
    // The handler first, so the node answers from the moment it exists.
    if (!umockdev_testbed_attach_ioctl(testbed_, kDevNode, handler_, &error)) {
        error_ = std::string("attach_ioctl: ") + (error != nullptr ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    const std::string description = DeviceDescription(vendorId, productId);
    if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
        error_ = std::string("add_from_string: ") + (error != nullptr ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    syspath_ = std::string("/sys") + kDevicePath;
    // Stays true from the first successful Plug on; removed_ then tells a present device from a
    // pulled one. Both are guarded by bedMutex_, not mutex_.
    plugged_ = true;
    removed_ = false;
    // What the kernel tells when a plug goes in; libusb's hot-plug watch hears it.
    umockdev_testbed_uevent(testbed_, syspath_.c_str(), "add");
    return true;
}

// A repeated call does no harm: removed_ suppresses the second uevent and removal, and GoneLocked
// returns early. The testbed calls are made without mutex_, so the worker thread can go on serving
// ioctls meanwhile.
void EmulatedCh375::Unplug() {
    std::lock_guard bedLock(bedMutex_);
    const bool present = plugged_ && !removed_;
    // The uevent goes first, while the URBs in flight still hold the client in its read:
    // once they fail, the client may close its libusb context, and umockdev aborts the
    // process when a uevent finds the context's event socket gone.
    if (present) {
        umockdev_testbed_uevent(testbed_, syspath_.c_str(), "remove");
    }
    {
        std::lock_guard lock(mutex_);
        GoneLocked();
    }
    // Wakes WaitUntilGone, a submit parked in PullBeforeFrameLocked and a helper still waiting.
    // WaitUntilGone can thus return before the node has left the testbed; a following Plug waits
    // on bedMutex_ for that.
    changed_.notify_all();
    if (present) {
        removed_ = true;
        umockdev_testbed_remove_device(testbed_, syspath_.c_str());
    }
}

// Needs mutex_ held. Each URB's reference moves with it into finished_, so nothing is released
// here. URBs that had finished earlier keep their status and are reaped first.
void EmulatedCh375::GoneLocked() {
    if (gone_) {
        return;
    }
    gone_ = true;
    // What the kernel does to URBs in flight when the device disappears.
    for (Urb& urb : waiting_) {
        finished_.push_back({urb, -ESHUTDOWN, {}, 0});
    }
    waiting_.clear();
}

void EmulatedCh375::StopUnplugger() {
    {
        // A pull armed before that never came due is called off.
        std::lock_guard lock(mutex_);
        // The new number ends the wait of a helper started under the old one. A pull that has
        // already come due is still carried out, and the join waits for it.
        ++unplugArming_;
        unplugArmed_ = false;
        pullAfterFrames_.reset();
    }
    changed_.notify_all();
    // Joined without mutex_, which the helper needs in order to wake and finish. The join also has
    // to precede the next start: assigning to a std::thread that is still joinable terminates the
    // process.
    if (unplugger_.joinable()) {
        unplugger_.join();
    }
}

void EmulatedCh375::StartUnplugger() {
    std::lock_guard lock(mutex_);
    // The arming number is copied while mutex_ is held, and the new thread blocks on that mutex
    // until the assignment is done. If the pull came due before the thread got here, the predicate
    // sees it at once and no wake-up is lost.
    unplugger_ = std::thread([this, arming = unplugArming_] {
        std::unique_lock lock(mutex_);
        const auto due = [this] { return readPendingAfterArm_ || pullBeforeFrame_; };
        changed_.wait(lock, [this, &due, arming] {
            return due() || gone_ || stopping_ || unplugArming_ != arming;
        });
        // The wait also ends when the device is gone, the object is stopping or the pull was
        // called off, so the reason is checked again. The lock is released first because Unplug
        // takes bedMutex_ and then mutex_ itself.
        const bool pull = due() && !stopping_;
        lock.unlock();
        if (pull) {
            Unplug();
        }
    });
}

// The condition is tested when an IN URB is submitted, so a read already waiting at this moment
// does not set it off. With 3, a read submitted after two frames passes and one submitted after
// the third triggers the pull.
void EmulatedCh375::UnplugDuringReadAfter(std::size_t frames) {
    StopUnplugger();
    {
        std::lock_guard lock(mutex_);
        unplugAfterFrames_ = frames;
        unplugArmed_ = true;
    }
    StartUnplugger();
}

void EmulatedCh375::UnplugAfterFrame(std::size_t frames) {
    StopUnplugger();
    {
        std::lock_guard lock(mutex_);
        pullAfterFrames_ = frames;
    }
    StartUnplugger();
}

// With a limit of 2, the first two frames find 0 and 1 recorded and pass; the third finds 2 and is
// stopped. Clearing the limit makes the pull strike once.
bool EmulatedCh375::PullBeforeFrameLocked(std::unique_lock<std::mutex>& lock) {
    if (!pullAfterFrames_ || frames_.size() < *pullAfterFrames_) {
        return false;
    }
    pullAfterFrames_.reset();
    // The helper sends the uevent while this frame's submit still holds the client, so its
    // libusb context is certainly alive when the event arrives.
    pullBeforeFrame_ = true;
    changed_.notify_all();
    // The wait gives up mutex_, which Unplug needs to set gone_; holding on to it would deadlock
    // the helper and this submit.
    changed_.wait(lock, [this] { return gone_ || stopping_; });
    return true;
}

// Matched when the query with that number is sent, so a number already passed, or 0, has no
// effect.
void EmulatedCh375::LatePresenceReply(std::size_t query) {
    std::lock_guard lock(mutex_);
    latePresenceReplies_.insert(query);
}

std::size_t EmulatedCh375::PresenceQueries() const {
    std::lock_guard lock(mutex_);
    return presenceQueries_;
}

bool EmulatedCh375::WaitUntilGone(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return gone_; });
}

void EmulatedCh375::ReplaceNextReply(Bytes bytes) {
    std::lock_guard lock(mutex_);
    replacements_.push_back(std::move(bytes));
}

// A one-shot flag taken by the next IN URB submitted, not by one already waiting. Setting it twice
// before that read still affects one read.
void EmulatedCh375::AnswerNextReadAtItsDeadline() {
    std::lock_guard lock(mutex_);
    answerNextAtDeadline_ = true;
}

void EmulatedCh375::HoldNextReplyPastItsRead() {
    std::lock_guard lock(mutex_);
    holdNextReply_ = true;
}

// Ending the hold does not complete frames already held: they stay in waiting_ until the host
// discards them or the plug is pulled.
void EmulatedCh375::HoldFrames(bool hold) {
    std::lock_guard lock(mutex_);
    holdingFrames_ = hold;
}

// Affects URBs submitted from now on; those already waiting are left alone.
void EmulatedCh375::Halt(std::uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    halted_.insert(endpoint);
}

// Returned by value, as the worker thread may append to frames_ once the lock is released.
std::vector<Bytes> EmulatedCh375::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::size_t EmulatedCh375::IoctlCount() const {
    std::lock_guard lock(mutex_);
    return ioctls_;
}

std::vector<std::uint8_t> EmulatedCh375::ClearedHalts() const {
    std::lock_guard lock(mutex_);
    return clearedHalts_;
}

std::vector<int> EmulatedCh375::ClaimedInterfaces() const {
    std::lock_guard lock(mutex_);
    return claimed_;
}

std::size_t EmulatedCh375::DiscardedUrbs() const {
    std::lock_guard lock(mutex_);
    return discarded_;
}

// Submit and clear-halt check gone_ themselves. Reap and discard go ahead without that check, so
// that the host can still collect the URBs a pull has ended. The lock is handed to SubmitUrb
// because that call may have to wait.
bool EmulatedCh375::Serve(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::unique_lock lock(mutex_);
    Note(request, arg);
    switch (request) {
        case USBDEVFS_SUBMITURB:
            return SubmitUrb(client, arg, lock);
        case USBDEVFS_REAPURBNDELAY:
            return ReapUrb(client, arg);
        case USBDEVFS_DISCARDURB:
            return DiscardUrb(client, arg);
        case USBDEVFS_CLEAR_HALT:
            return ClearHalt(client, arg);
        default:
            break;
    }
    if (gone_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    return AnswerLikeTheKernel(client, request, arg);
}

bool EmulatedCh375::AnswerLikeTheKernel(UMockdevIoctlClient* client, unsigned long request,
                                        UMockdevIoctlData* arg) {
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            // What a current kernel offers, without mmap (the node is no real usbfs file).
            UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
            if (caps == nullptr) {
                umockdev_ioctl_client_complete(client, -1, EFAULT);
                return true;
            }
            // REAP_AFTER_DISCONNECT is matched by ReapUrb, which hands out finished URBs even when
            // gone_ is set.
            const guint32 value = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                  USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                  USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            std::memcpy(caps->data, &value, sizeof value);
            umockdev_ioctl_client_complete(client, 0, 0);
            umockdev_ioctl_data_unref(caps);
            return true;
        }
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            // No kernel driver is bound to the chip: nothing to name, nothing to detach.
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return true;
        case USBDEVFS_DISCONNECT_CLAIM:
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        default:
            // Claiming, releasing and the like: umockdev's defaults.
            return false;
    }
}

// Runs before the request is dispatched, so ioctls that go on to fail are counted and recorded
// too.
void EmulatedCh375::Note(unsigned long request, UMockdevIoctlData* arg) {
    ++ioctls_;
    if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_DISCONNECT_CLAIM) {
        // Both start with the interface number.
        UMockdevIoctlData* number = umockdev_ioctl_data_resolve(
            arg, 0,
            request == USBDEVFS_CLAIMINTERFACE ? sizeof(unsigned)
                                               : sizeof(usbdevfs_disconnect_claim),
            nullptr);
        if (number != nullptr) {
            unsigned value = 0;
            std::memcpy(&value, number->data, sizeof value);
            claimed_.push_back(static_cast<int>(value));
            umockdev_ioctl_data_unref(number);
        }
    }
}

// Success here means only that the URB was accepted; its outcome is delivered through finished_.
// Every path either puts the data reference into one of the two lists or releases it.
bool EmulatedCh375::SubmitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg,
                              std::unique_lock<std::mutex>& lock) {
    if (gone_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (data == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    usbdevfs_urb* urb = UrbOf(data);
    const std::uint8_t endpoint = urb->endpoint;
    const int length = urb->buffer_length;
    if (urb->type != USBDEVFS_URB_TYPE_BULK || (endpoint != kDataOut && endpoint != kDataIn)) {
        // The chip's other endpoints carry nothing for us; a host using them is wrong.
        umockdev_ioctl_data_unref(data);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    }
    // Resolving makes urb->buffer point at memory this process can use, which ReapUrb relies on
    // when it copies a reply. Clamping keeps a negative length from turning into a huge size.
    UMockdevIoctlData* buffer =
        umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer),
                                    static_cast<std::size_t>(std::max(length, 0)), nullptr);
    const Urb held{data, endpoint};
    // Tested before the frame is recorded or written, so the frame under which the plug comes out
    // does not appear in Frames().
    if (endpoint == kDataOut && PullBeforeFrameLocked(lock)) {
        // The cable came out under this frame: it never reaches the bus.
        if (buffer != nullptr) {
            umockdev_ioctl_data_unref(buffer);
        }
        umockdev_ioctl_data_unref(data);
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    // The submit itself succeeds, and the stall shows up as the URB's status when it is reaped.
    if (halted_.contains(endpoint)) {
        finished_.push_back({held, -EPIPE, {}, 0});
    } else if (endpoint == kDataOut && holdingFrames_) {
        // The chip does not take the data: the URB stays pending until the host gives up.
        waiting_.push_back(held);
    } else if (endpoint == kDataOut) {
        Bytes frame;
        if (buffer != nullptr) {
            frame.assign(buffer->data, buffer->data + length);
        }
        frames_.push_back(frame);
        bus_.Write(frame);
        finished_.push_back({held, 0, {}, length});
        // The counter advances only for presence queries, thanks to the short circuit. With 2 in
        // the set, the first query erases nothing; the second erases the entry and marks the next
        // read.
        if (IsPresenceQuery(frame) && latePresenceReplies_.erase(++presenceQueries_) > 0) {
            holdNextReply_ = true;  // the read for this query gets nothing; the next one does
        }
    } else {
        Urb read = held;
        // Exchange clears both flags as it reads them, so just this read is affected.
        read.answerAtDeadline = std::exchange(answerNextAtDeadline_, false);
        read.neverAnswered = std::exchange(holdNextReply_, false);
        waiting_.push_back(read);
        // Set before AnswerReadsLocked runs below, which then leaves this read pending even if the
        // bus already has a reply for it.
        if (unplugArmed_ && frames_.size() >= unplugAfterFrames_) {
            unplugArmed_ = false;
            readPendingAfterArm_ = true;
            changed_.notify_all();
        }
    }
    // Needed after both directions: a frame may have produced the reply an earlier read waits for,
    // and a new read may find a reply left over in the bus.
    AnswerReadsLocked();
    if (buffer != nullptr) {
        umockdev_ioctl_data_unref(buffer);
    }
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
}

// The bus's reply is taken out even when a replacement goes in its stead, which keeps the two
// queues in step. Without a pending reply, the replacements stay untouched.
bool EmulatedCh375::NextReply(Bytes& reply) {
    if (bus_.PendingReplies() == 0) {
        return false;
    }
    std::array<std::uint8_t, kPacket> packet{};
    const std::size_t length = bus_.Read(packet);
    if (!replacements_.empty()) {
        reply = std::move(replacements_.front());
        replacements_.pop_front();
    } else {
        reply.assign(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return true;
}

void EmulatedCh375::AnswerReadsLocked() {
    if (readPendingAfterArm_ && !gone_) {
        return;  // about to vanish: the read stays pending until the plug is out
    }
    for (auto read = waiting_.begin(); read != waiting_.end();) {
        // Held frames and specially marked reads are passed over, so an ordinary read behind them
        // can still get the reply.
        if (read->endpoint != kDataIn || read->answerAtDeadline || read->neverAnswered) {
            ++read;
            continue;
        }
        Bytes reply;
        if (!NextReply(reply)) {
            return;
        }
        // Taken before the reply is moved from, since its size is not reliable afterwards.
        const int length = static_cast<int>(reply.size());
        finished_.push_back({*read, 0, std::move(reply), length});
        read = waiting_.erase(read);
    }
}

bool EmulatedCh375::ReapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // Finished URBs come first, even after a pull; only an empty list reports ENODEV, or EAGAIN
    // while the device is there.
    if (finished_.empty()) {
        umockdev_ioctl_client_complete(client, -1, gone_ ? ENODEV : EAGAIN);
        return true;
    }
    Finished done = std::move(finished_.front());
    finished_.pop_front();
    usbdevfs_urb* urb = UrbOf(done.urb.data);
    int actual = done.actualLength;
    if (!done.received.empty()) {
        // A reply longer than the host's buffer is cut: 64 bytes for a 32-byte buffer are reported
        // as 32. OUT URBs have nothing in received and keep their sent length.
        actual = std::min(actual, urb->buffer_length);
        std::memcpy(urb->buffer, done.received.data(), static_cast<std::size_t>(actual));
    }
    urb->actual_length = actual;
    urb->status = done.status;
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    if (slot == nullptr) {
        umockdev_ioctl_data_unref(done.urb.data);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    umockdev_ioctl_data_set_ptr(slot, 0, done.urb.data);
    umockdev_ioctl_client_complete(client, 0, 0);
    umockdev_ioctl_data_unref(slot);
    umockdev_ioctl_data_unref(done.urb.data);
    return true;
}

bool EmulatedCh375::DiscardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    gulong address = 0;
    std::memcpy(&address, arg->data, sizeof address);
    // The host names a URB by its address in its own memory, hence the comparison with client_addr
    // rather than with the local data pointer.
    const auto found = std::find_if(waiting_.begin(), waiting_.end(), [address](const Urb& urb) {
        return urb.data->client_addr == address;
    });
    if (found == waiting_.end()) {
        // Already finished (or never ours): the kernel says EINVAL, and the host reaps it.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    }
    Bytes reply;
    // If the bus has no reply even now, the read falls through to an ordinary discard. A read
    // marked neverAnswered goes there too, and its reply stays in the bus for a later read.
    if (found->answerAtDeadline && NextReply(reply)) {
        // The answer landed just before the host's discard: too late to take it back.
        const int length = static_cast<int>(reply.size());
        finished_.push_back({*found, 0, std::move(reply), length});
        waiting_.erase(found);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    }
    ++discarded_;
    // A discarded URB still has to be reaped; -ENOENT is the status the kernel gives a cancelled
    // one.
    finished_.push_back({*found, -ENOENT, {}, 0});
    waiting_.erase(found);
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
}

bool EmulatedCh375::ClearHalt(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    if (gone_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    UMockdevIoctlData* number = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
    unsigned endpoint = 0;
    if (number != nullptr) {
        std::memcpy(&endpoint, number->data, sizeof endpoint);
        umockdev_ioctl_data_unref(number);
    }
    halted_.erase(static_cast<std::uint8_t>(endpoint));
    // Recorded whether or not the endpoint was halted, so ClearedHalts shows each clear the host
    // made while the device was present.
    clearedHalts_.push_back(static_cast<std::uint8_t>(endpoint));
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
}

}  // namespace orvan::testing
