#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The sound card as the measurement sees it: one duplex session that plays a few channels and
// records a few, started together, so that what is recorded stands at a fixed, known offset
// from what is played. A measurement is only as good as that offset and as the continuity of
// the recording: a block the audio system dropped or delivered late shifts everything after
// it, so every session counts its lost blocks, and a recording with any is not analysed.
namespace orvan {

inline constexpr double kDefaultAudioRate = 48000.0;

struct DuplexRecording {
    // One signal per capture channel, each playback length + tail + OffsetSamples frames
    // long (empty when the session did not run).
    std::vector<std::vector<float>> Channels;
    // Sample k of what was played arrives as sample k + OffsetSamples of the recording
    // through a path without delay: the session's own latency, to take off.
    std::size_t OffsetSamples = 0;
    // Whether that offset is the whole latency between the output and the input, so that an
    // arrival time read off the recording is absolute. False when converters of unknown
    // latency sit between them (a real interface, a USB microphone's own clock): then only
    // differences between arrivals, or a loopback channel, tell time.
    bool AbsoluteTiming = false;
    // Blocks of the session the audio system dropped, or delivered late or incomplete.
    std::size_t LostBlocks = 0;
    // Why the session could not run at all (one line); the rest is empty then.
    std::optional<std::string> Error;
};

// Why a recording must not be analysed, as one line; nothing when it may be:
//   the session's Error as it is, or
//   "the audio system lost 3 blocks of the recording (xruns): the measurement is refused;
//    measure again, with fewer programs running"
std::optional<std::string> RecordingProblem(const DuplexRecording& recording);

class AudioIo {
  public:
    virtual ~AudioIo() = default;

    // Gets the session ready: connected, ports made and linked. True when it is; otherwise
    // LastErrorText says why.
    virtual bool Open() = 0;
    virtual std::string LastErrorText() const = 0;

    virtual double SampleRate() const = 0;
    virtual std::size_t PlaybackChannels() const = 0;
    virtual std::size_t CaptureChannels() const = 0;

    // Plays `playback` (one signal per playback channel, all of one length; missing channels
    // play silence) and records every capture channel from the moment the first sample is
    // played until `tailFrames` after the last one has had time to come back. Only on an
    // open session.
    virtual DuplexRecording PlayAndRecord(std::span<const std::vector<float>> playback,
                                          std::size_t tailFrames) = 0;

    // Unlinks and disconnects. Safe when not open.
    virtual void Close() = 0;
};

}  // namespace orvan
