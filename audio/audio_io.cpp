/*
 * Turns a recording's outcome into the line that refuses it, or nothing: the session's error goes
 * before the lost-block count, and one lost block is enough.
 */
#include "audio/audio_io.h"

namespace orvan {

std::optional<std::string> RecordingProblem(const DuplexRecording& recording) {
    if (recording.Error) {
        return recording.Error;
    }
    if (recording.LostBlocks == 0) {
        return std::nullopt;
    }
    const std::size_t lost = recording.LostBlocks;
    return "the audio system lost " + std::to_string(lost) + (lost == 1 ? " block" : " blocks") +
           " of the recording (xruns): the measurement is refused; measure again, with fewer "
           "programs running";
}

}  // namespace orvan
