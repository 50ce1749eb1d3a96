#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/transport.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace orvan {

// The USB ids of the CH375 interface in its built-in firmware mode. Two vendor ids
// are in circulation for the same chip.
inline constexpr std::uint16_t kCh375VendorId = 0x4348;
inline constexpr std::uint16_t kCh375AltVendorId = 0x1A86;
inline constexpr std::uint16_t kCh375ProductId = 0x5537;

bool IsCh375(std::uint16_t vendorId, std::uint16_t productId);

// What the configuration descriptor says about one endpoint / one interface
// (first alternate setting), reduced to what choosing the data path needs.
struct UsbEndpointInfo {
    std::uint8_t address = 0;     // bEndpointAddress: bit 7 set = IN
    std::uint8_t attributes = 0;  // bmAttributes: bits 0-1 transfer type
};
struct UsbInterfaceInfo {
    int number = 0;
    std::vector<UsbEndpointInfo> endpoints;
};

// The interface to claim and the two bulk endpoints the frames and replies travel on.
struct UsbDataPath {
    int interfaceNumber = 0;
    std::uint8_t out = 0x02;
    std::uint8_t in = 0x82;

    friend bool operator==(const UsbDataPath&, const UsbDataPath&) = default;
};

// Picks the first interface that has both a bulk OUT and a bulk IN endpoint. Within
// it the chip's data endpoints 0x02 / 0x82 win when they are bulk, because the chip
// may list an auxiliary bulk endpoint first; otherwise the first bulk endpoint of each
// direction is used. Without any such interface: the first interface (0 when there
// is none) with 0x02 / 0x82.
UsbDataPath ChooseDataPath(std::span<const UsbInterfaceInfo> interfaces);

// The link over libusb to the first CH375 on the bus. Every transfer has a bounded
// timeout so that a silent or missing amplifier can never hang the program. When the
// interface cannot be opened the link stays closed and LastOpenErrorText says why; once
// the interface is unplugged every transfer returns 0 at once and LossText says so. It
// never prints: telling the user is the front end's business, in its own place and once.
class UsbTransport : public Transport {
  public:
    static constexpr unsigned kDefaultWriteTimeoutMs = 500;
    static constexpr unsigned kDefaultReadTimeoutMs = 100;
    static constexpr std::size_t kPacketSize = 64;

    explicit UsbTransport(unsigned writeTimeoutMs = kDefaultWriteTimeoutMs,
                          unsigned readTimeoutMs = kDefaultReadTimeoutMs);
    ~UsbTransport() override;
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    bool Open() override;
    // One bulk OUT transfer; the number of bytes the device took.
    std::size_t Write(std::span<const std::uint8_t> bytes) override;
    // One bulk IN transfer of up to buffer.size() bytes; 0 on timeout or error.
    std::size_t Read(std::span<std::uint8_t> buffer) override;
    void Close() override;
    OpenError LastOpenError() const override { return openError_; }
    std::string LastOpenErrorText() const override { return openErrorText_; }
    bool LinkLost() const override { return lost_; }

    // True from a successful Open to Close, also after the interface was lost (see Lost).
    bool IsOpen() const { return handle_ != nullptr; }
    // True once a transfer found the interface gone; cleared by the next successful Open.
    bool Lost() const { return lost_; }
    // Why the link went away, as one line, while Lost(); empty otherwise.
    std::string LossText() const;
    // The data path of the open link (defaults while closed).
    UsbDataPath DataPath() const { return path_; }

    // Starts watching for a CH375 to be plugged in (libusb's hot-plug, on a context of its
    // own that lives while the link is opened and closed). False where libusb has no
    // hot-plug here; then only an explicit Open finds a new interface. Later calls keep the
    // watch that runs.
    bool WatchForPlugIn();
    // Handles the hot-plug events waiting, without waiting for any: true once after a CH375
    // arrived since the last call. The callback runs inside this call, on the caller's
    // thread, so nothing else ever touches the transport from another thread.
    bool TakePlugIn();

  private:
    struct ContextDeleter {
        void operator()(libusb_context* context) const;
    };
    struct HandleDeleter {
        void operator()(libusb_device_handle* handle) const;
    };

    bool OpenFirstDevice();
    bool ClaimDataPath();
    void Fail(OpenError error, std::string text);
    void NoteTransferResult(int result, std::uint8_t endpoint);
    static int OnPlugIn(libusb_context* context, libusb_device* device, int event, void* self);

    unsigned writeTimeoutMs_;
    unsigned readTimeoutMs_;
    std::unique_ptr<libusb_context, ContextDeleter> context_;
    std::unique_ptr<libusb_device_handle, HandleDeleter> handle_;
    UsbDataPath path_;
    bool claimed_ = false;
    bool lost_ = false;
    OpenError openError_ = OpenError::None;
    std::string openErrorText_;
    std::unique_ptr<libusb_context, ContextDeleter> watch_;  // the hot-plug watch's context
    bool pluggedIn_ = false;
};

}  // namespace orvan
