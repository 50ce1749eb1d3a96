#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/amp_channel.h"
#include "audio/audio_io.h"
#include "link/device_link.h"
#include "measure/analysis.h"
#include "measure/response.h"
#include "measure/sweep.h"

// One channel measured through the car: every other channel of every amplifier found is
// muted with the window's mute click, the sweep is played and recorded, every level is put
// back and checked against what the registers held before, and only then is the recording
// analysed. The amplifiers are never left muted by a measurement that went wrong without the
// user being told which. orvan-cli runs it to its end; the window runs it a step at a time
// from its event loop, with the recording and the analysis on a worker thread.
namespace orvan {

// After the sweep the recording goes on this long: the cabin's decay, and the noise the
// analysis reads after it.
inline constexpr double kMeasureTailSeconds = 0.5;

struct MeasureRequest {
    int Address = 1;
    int Channel = 1;
    // The sweep as asked for; its start is raised to an octave above the channel's high-pass
    // when that is on, so that a tweeter is not swept at the bottom of the band.
    SweepSettings Sweep;
    // The recording's second capture channel is a loopback of the first playback output: its
    // own impulse is time zero.
    bool Loopback = false;
    std::optional<MicCalibration> Calibration;
    ResponseWindow Window;
};

// A channel whose level the measurement changed and could not put back, or could not check.
using UnrestoredChannel = AmpChannel;

struct MeasureResult {
    // Why there is no measurement, one line; the rest but the restore report is empty then.
    std::optional<std::string> Problem;
    SweepSettings Played;
    ImpulseFigures Figures;
    MeasuredResponse Response;
    bool AbsoluteTiming = false;
    std::size_t LostBlocks = 0;
    bool Clipped = false;
    // Channels the measurement muted, and those of them left not as they were.
    std::size_t Muted = 0;
    std::vector<UnrestoredChannel> Unrestored;
    // Level registers that did not hold their old word after the unmute clicks and were
    // written back with it directly.
    std::size_t Rewritten = 0;
};

// The stages of a run, in their order.
enum class MeasureStage { Reading, Muting, Recording, Restoring, Analysing, Done };

// How long a step that looks at the worker waits for it, at most, in real time.
inline constexpr std::chrono::milliseconds kMeasureStepSlice{10};

// One channel measured a step at a time. Each step is bounded: the levels read, one mute
// click, a look at the recording or the analysis running on the worker (waiting at most the
// slice), or the levels put back and checked. The link's waits go through its clock, as in
// every operation. After Cancel the run mutes no more, lets a recording already playing end
// (a duplex session cannot be stopped half-way), puts every level back and ends with the
// problem "the measurement was cancelled; nothing was measured" + restore report.
// The link and the audio interface (open) must outlive the run, and nothing else may use
// them until it is done; Step and Cancel are called from one thread.
class MeasureRun {
  public:
    MeasureRun(DeviceLink& link, AudioIo& audio, MeasureRequest request);
    ~MeasureRun();  // waits for a worker still running
    MeasureRun(const MeasureRun&) = delete;
    MeasureRun& operator=(const MeasureRun&) = delete;

    // Does the next step; false once the run is done.
    bool Step(std::chrono::milliseconds slice = kMeasureStepSlice);
    void Cancel();
    MeasureStage Stage() const;
    const MeasureRequest& Request() const;
    // The outcome, once Stage() is Done.
    const MeasureResult& Result() const;

  private:
    struct Run;
    std::unique_ptr<Run> run_;
};

// Measures channel request.Channel of the amplifier at request.Address (found and read back on
// `link`) through `audio` (open), to the end. Problems, each the whole line:
//   "AMP-1 CH2 is at level 0 (muted): it would play nothing; give it a level first"
//   "the levels could not be read before muting (3 register reads failed); nothing was changed"
//   "the mutes did not all go out: <shortfall>; nothing was measured" + restore report
//   "the link was lost while muting; nothing was measured" + restore report
//   "the link was lost while the levels were put back; the measurement is not kept" + report
//   the audio session's refusal (audio/audio_io.h) or the analysis's (measure/analysis.h)
// A restore report: "; AMP-2 CH3 and AMP-4 CH5 may still be muted: set their levels again".
MeasureResult MeasureChannel(DeviceLink& link, AudioIo& audio, const MeasureRequest& request);

// Every channel of every amplifier found, in the order of the amplifiers and their channels:
// what a run can measure.
std::vector<AmpChannel> MeasurableChannels(const AmpModel& model);

// "AMP-2 CH3, AMP-2 CH4 and AMP-4 CH5".
std::string UnrestoredText(const std::vector<UnrestoredChannel>& channels);

}  // namespace orvan
