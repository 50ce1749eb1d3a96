/*
 * Runs one sweep measurement of one amplifier channel, writes the response to a file and reports
 * arrival, polarity and noise distance as text or JSON. CheckMeasureArguments comes first and
 * needs no link; RunMeasure relies on it having accepted the request. RunMeasure then checks the
 * target, builds the request and the audio interface, measures, writes the file and only then
 * reports. SweepOf serves both, so the options are judged by the same rules each time.
 */
#include "cli/measure_command.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/audio_setup.h"
#include "app/measure_run.h"
#include "cli/amp_report.h"
#include "cli/get_set_command.h"
#include "files/file_access.h"
#include "files/mic_calibration.h"
#include "model/channel_names.h"

namespace orvan {

namespace {

using Problem = std::optional<std::string>;

// Accepts a text only when the whole of it is one finite number: "5" gives 5.0, while "5s", "inf"
// and the empty text give nothing. from_chars ignores the locale, so the decimal sign is always a
// point.
std::optional<double> Number(const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || rest != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The sweep the options ask for, or why they ask for none.
std::optional<SweepSettings> SweepOf(const TuningOptions& options, std::string& problem) {
    SweepSettings sweep;
    const auto seconds = Number(options.sweepSeconds);
    if (!seconds) {
        problem = "--sweep-seconds: '" + options.sweepSeconds + "' is not a number of seconds";
        return std::nullopt;
    }
    const auto level = Number(options.level);
    if (!level) {
        problem = "--level: '" + options.level + "' is not a level in dBFS";
        return std::nullopt;
    }
    // Only length and level come from the options; the start and end frequencies keep the defaults
    // of SweepSettings. SweepProblem then judges the sweep as a whole.
    sweep.Seconds = *seconds;
    sweep.LevelDbfs = *level;
    if (auto why = SweepProblem(sweep)) {
        problem = *why;
        return std::nullopt;
    }
    return sweep;
}

std::string Fixed(double value, int decimals) {
    std::ostringstream text;
    text.precision(decimals);
    text << std::fixed << value;
    return text.str();
}

// Keeps the JSON figures short while leaving them numbers: 12.3456 at 3 decimals becomes 12346 /
// 1000 = 12.346. Halves go away from zero.
double Rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The sweep is passed in separately because RunMeasure gives the one actually played, as the
// result reports it, and not the one asked for.
std::string Title(const CliRequest& request, const SweepSettings& sweep) {
    const TuningOptions& o = request.tuning;
    std::string title = "Orvan measurement: AMP-" + std::to_string(o.address) + " " +
                        ChannelName(o.channel) + ", sweep " + Fixed(sweep.StartHz, 0) + "-" +
                        Fixed(sweep.EndHz, 0) + " Hz, " + Fixed(sweep.Seconds, 1) + " s at " +
                        Fixed(sweep.LevelDbfs, 1) + " dBFS";
    if (request.link.Simulate) {
        title += ", simulated car, microphone position " + std::to_string(o.position);
    }
    if (!o.calibration.empty()) {
        title += ", calibrated with " + o.calibration;
    }
    return title;
}

// A name other than these two, the empty one included, yields no backend, which leaves the choice
// to CreateAudio.
std::optional<AudioBackend> BackendOf(const std::string& name) {
    if (name == "sim") {
        return AudioBackend::SimulatedCar;
    }
    if (name == "pipewire") {
        return AudioBackend::PipeWire;
    }
    return std::nullopt;
}

void Report(const CliRequest& request, const MeasureResult& result, const AmpRecord& record,
            std::ostream& out) {
    const ImpulseFigures& f = result.Figures;
    const std::string polarity = f.Inverted ? "inverted" : "normal";
    if (request.tuning.json) {
        // What align --from-measurements needs besides the figures: which channel this was,
        // at which position, with which delay or phase, and where its curve is.
        using Json = nlohmann::ordered_json;
        const TuningOptions& o = request.tuning;
        // CH5 is described by a phase and the other channels by a delay, so one of the two fields
        // below is always null and a reader can tell which applies.
        const bool five = o.channel == 5;
        // The position has a meaning only in the simulated car. With --simulate and no --audio it
        // is written, but with --simulate and --audio pipewire it is null.
        const bool simulatedCar = o.audio == "sim" || (o.audio.empty() && request.link.Simulate);
        const nlohmann::ordered_json figures = {
            {"format_version", kJsonFormatVersion},
            {"address", o.address},
            {"channel", "CH" + std::to_string(o.channel)},
            {"position", simulatedCar ? Json(o.position) : Json(nullptr)},
            {"delay_cm", five ? Json(nullptr) : Json(record.Channel(o.channel).Delay_Time)},
            {"phase_deg", five ? Json(record.ChannelFive.Phase) : Json(nullptr)},
            {"measurement_file", o.out},
            {"arrival_ms", Rounded(f.ArrivalMs, 3)},
            {"distance_cm", Rounded(f.DistanceCm, 1)},
            {"polarity", polarity},
            {"peak_to_noise_db", Rounded(f.PeakToNoiseDb, 1)},
            {"clipped", result.Clipped},
            {"absolute_timing", result.AbsoluteTiming},
            {"xruns", result.LostBlocks},
        };
        out << figures.dump(2) << '\n';
        return;
    }
    const TuningOptions& o = request.tuning;
    out << "measure: AMP-" << o.address << " CH" << o.channel << ": arrival "
        << Fixed(f.ArrivalMs, 3) << " ms (" << Fixed(f.DistanceCm, 1) << " cm)"
        << (result.AbsoluteTiming ? ""
                                  : " after the interface's own latency (not known; "
                                    "--loopback gives absolute timing)")
        << ", polarity " << polarity << ", " << Fixed(f.PeakToNoiseDb, 1)
        << " dB above the noise\n";
    out << "measure: " << result.Response.Hz.size() << " points from "
        << Fixed(result.Played.StartHz, 0) << " to " << Fixed(result.Played.EndHz, 0)
        << " Hz written to " << o.out << '\n';
}

}  // namespace

Problem CheckMeasureArguments(const CliRequest& request) {
    const TuningOptions& o = request.tuning;
    std::string problem;
    if (!SweepOf(o, problem)) {
        return problem;
    }
    if (o.audio == "sim" && !request.link.Simulate) {
        return std::string("--audio sim plays into the simulated car, which needs --simulate");
    }
    if (o.out.empty()) {
        return std::string("--out needs a file name");
    }
    if (!o.calibration.empty()) {
        // Read here only so that a bad file is refused early; the contents are dropped and
        // RunMeasure reads the file again.
        const ImportedCalibration calibration = ReadMicCalibrationFile(o.calibration);
        if (!calibration.calibration) {
            return "--calibration " + calibration.error;
        }
    }
    return std::nullopt;
}

Problem RunMeasure(const CliRequest& request, LinkSession& session, std::ostream& out) {
    const TuningOptions& o = request.tuning;
    const std::string where = "AMP-" + std::to_string(o.address) + " " + ChannelName(o.channel);
    if (auto problem = TargetProblem(session.Model(), o.address, o.channel)) {
        return "measure: " + *problem + "; nothing was sent";
    }
    std::string problem;
    MeasureRequest measure;
    measure.Address = o.address;
    measure.Channel = o.channel;
    // Dereferenced without a test: the request must have passed CheckMeasureArguments, which
    // refuses options that SweepOf cannot turn into a sweep.
    measure.Sweep = *SweepOf(o, problem);
    measure.Loopback = !o.loopback.empty();
    if (!o.calibration.empty()) {
        ImportedCalibration calibration = ReadMicCalibrationFile(o.calibration);
        // Tested again because the file is read anew and may have changed or gone since the
        // arguments were checked.
        if (!calibration.calibration) {
            return "--calibration " + calibration.error;
        }
        measure.Calibration = std::move(calibration.calibration);
    }

    AudioOptions audioOptions;
    audioOptions.Backend = BackendOf(o.audio);
    audioOptions.Playback = o.playback;
    audioOptions.Capture = o.capture;
    if (measure.Loopback) {
        audioOptions.Loopback = o.loopback;
    }
    audioOptions.Position = o.position;
    const CreatedAudio created = CreateAudio(session, audioOptions);
    if (!created.audio) {
        return "measure: " + created.error + "; nothing was sent";
    }
    // Refers to the object that created holds, so created has to stay alive until the measurement
    // is over.
    AudioIo& audio = *created.audio;
    if (!audio.Open()) {
        return "measure: the audio interface could not be opened: " + audio.LastErrorText() +
               "; nothing was sent";
    }
    const MeasureResult result = MeasureChannel(session.Link(), audio, measure);
    // Closed before the result is looked at, so that a failed measurement releases the interface
    // too.
    audio.Close();
    if (result.Problem) {
        return "measure: " + where + " not measured: " + *result.Problem;
    }
    std::error_code error;
    // Replacing the file in one step means a failed write does not leave half a response under
    // that name. It comes before Report, whose output names the file as written.
    if (!ReplaceFileAtomically(o.out, ResponseText(result.Response, Title(request, result.Played)),
                               &error)) {
        return "measure: " + where + " measured, but " + o.out + " could not be written (" +
               error.message() + ")";
    }
    Report(request, result, session.Model().Record(o.address), out);
    return std::nullopt;
}

}  // namespace orvan
