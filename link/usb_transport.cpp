/*
 * Drives a CH375 USB interface through libusb: finding it, claiming it, moving bytes in bulk
 * transfers and noticing when it is pulled out. Open builds the link in stages, context first,
 * then device handle, then claimed interface, and a failure at a later stage makes it undo the
 * earlier ones through Close. Claiming also settles the endpoint pair that Write and Read use
 * afterwards. Both hand their libusb result to NoteTransferResult, which sets the lost flag that
 * makes further transfers return 0 until a later Open succeeds. Plug-in watching runs on a second
 * context, so it survives Close and advances only when TakePlugIn is called.
 */
#include "link/usb_transport.h"

#include <libusb.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace orvan {
namespace {

constexpr const char* kDisconnectedText =
    "the CH375 USB interface was disconnected; working without amplifiers";

constexpr const char* kUdevHint =
    "install the udev rule that grants the logged-in user access (TAG+=\"uaccess\") "
    "and plug the interface in again";

// The transfer type sits in the low two bits of the attributes; the mask drops the higher bits,
// which would otherwise make a plain comparison fail.
bool IsBulk(const UsbEndpointInfo& endpoint) {
    return (endpoint.attributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
}

bool IsIn(const UsbEndpointInfo& endpoint) {
    return (endpoint.address & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
}

// The preferred endpoint when it is bulk in the wanted direction, else the first bulk
// endpoint of that direction, else 0 (endpoint 0 is never a bulk endpoint).
std::uint8_t PickBulk(const std::vector<UsbEndpointInfo>& endpoints, bool in,
                      std::uint8_t preferred) {
    std::uint8_t first = 0;
    for (const UsbEndpointInfo& endpoint : endpoints) {
        if (!IsBulk(endpoint) || IsIn(endpoint) != in) {
            continue;
        }
        if (endpoint.address == preferred) {
            return preferred;
        }
        // Only the first candidate is remembered, but the loop goes on because the preferred
        // address may come later: for IN endpoints 0x81 then 0x82 with 0x82 preferred, 0x81 is
        // stored here and 0x82 is still returned.
        if (first == 0) {
            first = endpoint.address;
        }
    }
    return first;
}

// Copies out the few fields needed, so the result stays valid after the caller frees the libusb
// descriptor.
std::vector<UsbInterfaceInfo> DescribeInterfaces(const libusb_config_descriptor& config) {
    std::vector<UsbInterfaceInfo> interfaces;
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& interface = config.interface[i];
        // Without an alternate setting there is no altsetting[0] to read, so such an interface is
        // left out.
        if (interface.num_altsetting < 1) {
            continue;
        }
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        UsbInterfaceInfo info;
        info.number = setting.bInterfaceNumber;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            info.endpoints.push_back(
                {setting.endpoint[e].bEndpointAddress, setting.endpoint[e].bmAttributes});
        }
        interfaces.push_back(std::move(info));
    }
    return interfaces;
}

std::string DeviceWhere(libusb_device* device) {
    return "bus " + std::to_string(libusb_get_bus_number(device)) + ", device " +
           std::to_string(libusb_get_device_address(device));
}

// Maps a failed libusb_open / libusb_claim_interface onto what the user can act on.
std::pair<OpenError, std::string> DescribeOpenFailure(int result, const std::string& where,
                                                      const char* step) {
    switch (result) {
        case LIBUSB_ERROR_ACCESS:
            return {OpenError::PermissionDenied,
                    std::string("permission denied on the CH375 USB interface (") + where + "); " +
                        kUdevHint};
        case LIBUSB_ERROR_BUSY:
            return {OpenError::Busy, std::string("the CH375 USB interface (") + where +
                                         ") is in use by another program"};
        case LIBUSB_ERROR_NO_DEVICE:
            return {OpenError::NoDevice, std::string("the CH375 USB interface (") + where +
                                             ") went away while it was being opened"};
        // Codes without a case of their own keep libusb's wording, and `step` ("open" or "claim")
        // tells which call failed.
        default:
            return {OpenError::Other, std::string("cannot ") + step + " the CH375 USB interface (" +
                                          where + "): " + libusb_strerror(result)};
    }
}

}  // namespace

bool IsCh375(std::uint16_t vendorId, std::uint16_t productId) {
    return (vendorId == kCh375VendorId || vendorId == kCh375AltVendorId) &&
           productId == kCh375ProductId;
}

UsbDataPath ChooseDataPath(std::span<const UsbInterfaceInfo> interfaces) {
    const UsbDataPath defaults;
    for (const UsbInterfaceInfo& interface : interfaces) {
        const std::uint8_t out = PickBulk(interface.endpoints, false, defaults.out);
        const std::uint8_t in = PickBulk(interface.endpoints, true, defaults.in);
        // Both directions must come from the same interface, since only one is claimed; an
        // interface with bulk OUT alone gives in == 0 and is passed over.
        if (out != 0 && in != 0) {
            return {interface.number, out, in};
        }
    }
    UsbDataPath fallback;
    if (!interfaces.empty()) {
        fallback.interfaceNumber = interfaces.front().number;
    }
    return fallback;
}

// unique_ptr calls this only for a non-null context. That matters because libusb_exit(nullptr)
// would act on libusb's default context instead.
void UsbTransport::ContextDeleter::operator()(libusb_context* context) const {
    libusb_exit(context);
}

void UsbTransport::HandleDeleter::operator()(libusb_device_handle* handle) const {
    libusb_close(handle);
}

UsbTransport::UsbTransport(unsigned writeTimeoutMs, unsigned readTimeoutMs)
    : writeTimeoutMs_(writeTimeoutMs), readTimeoutMs_(readTimeoutMs) {}

// Close releases the interface, handle and link context in the order they need; the watch context
// is freed afterwards by its own unique_ptr member.
UsbTransport::~UsbTransport() {
    Close();
}

bool UsbTransport::Open() {
    if (handle_ && !lost_) {
        return true;
    }
    // A handle to an unplugged interface is useless; start over.
    Close();
    libusb_context* context = nullptr;
    const int result = libusb_init(&context);
    if (result != LIBUSB_SUCCESS) {
        Fail(OpenError::Other,
             std::string("the USB library could not start: ") + libusb_strerror(result));
        return false;
    }
    // A private context: nothing else in the process shares or tears down our state.
    context_.reset(context);
    // The order is fixed: claiming needs the handle that OpenFirstDevice stores, and the short
    // circuit skips it when there is none.
    if (!OpenFirstDevice() || !ClaimDataPath()) {
        // Close does not touch the error fields, so the reason recorded by Fail is still there for
        // LastOpenError. lost_ also keeps its value, so a failed attempt to reopen a lost link
        // still counts as lost.
        Close();
        return false;
    }
    lost_ = false;
    openError_ = OpenError::None;
    openErrorText_.clear();
    return true;
}

bool UsbTransport::OpenFirstDevice() {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_.get(), &list);
    // A negative count is itself the libusb error code, hence the cast for libusb_strerror; no
    // list was allocated, so there is nothing to free.
    if (count < 0) {
        Fail(OpenError::Other, std::string("cannot list the USB devices: ") +
                                   libusb_strerror(static_cast<int>(count)));
        return false;
    }
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count && found == nullptr; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) == LIBUSB_SUCCESS &&
            IsCh375(descriptor.idVendor, descriptor.idProduct)) {
            found = list[i];
        }
    }
    // Just a starting value: when no device matches, the function returns before looking at it.
    int result = LIBUSB_ERROR_NOT_FOUND;
    libusb_device_handle* handle = nullptr;
    std::string where;
    // This has to come before the list is freed. Freeing drops the list's references, and after a
    // failed open nothing here would keep `found` alive to ask for its bus and address.
    if (found != nullptr) {
        where = DeviceWhere(found);
        result = libusb_open(found, &handle);
    }
    // The open handle keeps its own reference to the device.
    libusb_free_device_list(list, 1);
    if (found == nullptr) {
        Fail(OpenError::NoDevice,
             "no CH375 USB interface found (USB id 4348:5537 or "
             "1a86:5537); working without amplifiers");
        return false;
    }
    if (result != LIBUSB_SUCCESS) {
        auto [error, text] = DescribeOpenFailure(result, where, "open");
        Fail(error, std::move(text));
        return false;
    }
    handle_.reset(handle);
    return true;
}

// Chooses the path before anything else because the driver check and the claim both need its
// interface number. An unreadable configuration descriptor is not fatal: the default path is tried
// instead.
bool UsbTransport::ClaimDataPath() {
    libusb_device* device = libusb_get_device(handle_.get());
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS) {
        path_ = ChooseDataPath(DescribeInterfaces(*config));
        libusb_free_config_descriptor(config);
    } else {
        path_ = UsbDataPath{};
    }
    // A kernel driver bound to the chip would keep the interface from us; libusb
    // detaches it on claim and gives it back on release. Where that is unsupported,
    // detach by hand.
    if (libusb_set_auto_detach_kernel_driver(handle_.get(), 1) != LIBUSB_SUCCESS &&
        libusb_kernel_driver_active(handle_.get(), path_.interfaceNumber) == 1) {
        libusb_detach_kernel_driver(handle_.get(), path_.interfaceNumber);
    }
    const int result = libusb_claim_interface(handle_.get(), path_.interfaceNumber);
    if (result != LIBUSB_SUCCESS) {
        auto [error, text] = DescribeOpenFailure(result, DeviceWhere(device), "claim");
        Fail(error, std::move(text));
        return false;
    }
    // Tells Close that there is a claim to give back; a handle whose claim failed is closed
    // without a release.
    claimed_ = true;
    return true;
}

void UsbTransport::Fail(OpenError error, std::string text) {
    openError_ = error;
    openErrorText_ = std::move(text);
}

std::string UsbTransport::LossText() const {
    return lost_ ? kDisconnectedText : std::string();
}

std::size_t UsbTransport::Write(std::span<const std::uint8_t> bytes) {
    if (!handle_ || lost_ || bytes.empty()) {
        return 0;
    }
    // libusb takes the length as an int, so a longer span is cut to INT_MAX and the return value
    // shows the shortfall.
    const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    int transferred = 0;
    // libusb takes a non-const buffer for both directions but only reads an OUT buffer.
    const int result =
        libusb_bulk_transfer(handle_.get(), path_.out, const_cast<std::uint8_t*>(bytes.data()),
                             length, &transferred, writeTimeoutMs_);
    // Recorded before returning, so a caller that gets 0 can ask LinkLost at once whether the
    // device is gone.
    NoteTransferResult(result, path_.out);
    // On a timeout part of the frame may already be out; say how much.
    return transferred > 0 ? static_cast<std::size_t>(transferred) : 0;
}

std::size_t UsbTransport::Read(std::span<std::uint8_t> buffer) {
    if (!handle_ || lost_ || buffer.empty()) {
        return 0;
    }
    const int length = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    int transferred = 0;
    const int result = libusb_bulk_transfer(handle_.get(), path_.in, buffer.data(), length,
                                            &transferred, readTimeoutMs_);
    NoteTransferResult(result, path_.in);
    // Unlike Write, a partial count is not passed on: if 10 bytes arrive and the transfer then
    // times out, the result is 0, and whatever is in the buffer is not to be used as a reply.
    if (result != LIBUSB_SUCCESS || transferred < 0) {
        return 0;
    }
    return static_cast<std::size_t>(transferred);
}

// Other results, timeouts included, change nothing, so a silent device does not count as lost. The
// endpoint is passed in because a halt is cleared per endpoint.
void UsbTransport::NoteTransferResult(int result, std::uint8_t endpoint) {
    if (result == LIBUSB_ERROR_NO_DEVICE) {
        lost_ = true;
    } else if (result == LIBUSB_ERROR_PIPE) {
        // A stalled endpoint stays stalled until the host clears it; clear it so the
        // next frame has a chance.
        libusb_clear_halt(handle_.get(), endpoint);
    }
}

bool UsbTransport::WatchForPlugIn() {
    if (watch_) {
        return true;
    }
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) {
        return false;
    }
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        return false;
    }
    // Owns the context until both registrations succeed, so an early return frees it and leaves
    // watch_ empty for another try.
    std::unique_ptr<libusb_context, ContextDeleter> watch(context);
    // Only arrivals: a loss is noticed by the transfers themselves, and one plugged in
    // before the watch started is found by the next Open anyway.
    for (const std::uint16_t vendor : {kCh375VendorId, kCh375AltVendorId}) {
        // One registration filters on a single vendor id, hence one per id. `this` is stored as
        // the user data, so the object must stay at its address while the watch lives.
        if (libusb_hotplug_register_callback(
                context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, LIBUSB_HOTPLUG_NO_FLAGS, vendor,
                kCh375ProductId, LIBUSB_HOTPLUG_MATCH_ANY,
                [](libusb_context* c, libusb_device* d, libusb_hotplug_event e, void* self) {
                    // The lambda turns libusb's event enum into a plain int, which lets the header
                    // declare OnPlugIn without including libusb.h.
                    return OnPlugIn(c, d, e, self);
                },
                this, nullptr) != LIBUSB_SUCCESS) {
            return false;  // libusb_exit drops a callback already registered
        }
    }
    watch_ = std::move(watch);
    return true;
}

int UsbTransport::OnPlugIn(libusb_context*, libusb_device*, int, void* self) {
    static_cast<UsbTransport*>(self)->pluggedIn_ = true;
    return 0;  // keep watching: it may be pulled and plugged in again
}

// The zero timeout handles what is pending and returns. Arrivals share one flag: two before a call
// give true once, then false until the next arrival.
bool UsbTransport::TakePlugIn() {
    if (!watch_) {
        return false;
    }
    timeval none{};
    libusb_handle_events_timeout_completed(watch_.get(), &none, nullptr);
    return std::exchange(pluggedIn_, false);
}

// Releasing needs an open handle, and the handle must be closed before its context is torn down. A
// second call finds both pointers empty and does nothing. The hot-plug watch is left running.
void UsbTransport::Close() {
    if (handle_ && claimed_) {
        libusb_release_interface(handle_.get(), path_.interfaceNumber);
    }
    claimed_ = false;
    handle_.reset();
    context_.reset();
}

}  // namespace orvan
