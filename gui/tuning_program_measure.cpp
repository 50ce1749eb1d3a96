// Tools -> Measure channels… in the tuning program: the tool made over the program's session,
// panel and live dispatcher, its measurements handed to the Frequency Response window.

#include "gui/measure_channels.h"
#include "gui/response_window.h"
#include "gui/tuning_program.h"

namespace orvan {

MeasureChannelsTool& TuningProgram::MeasureTool() {
    if (!measureTool_) {
        LeaveEditBox();
        measureTool_ = std::make_unique<MeasureChannelsTool>(*session_, *panel_, *dispatcher_,
                                                             questions_, window_.get());
        measureTool_->SetFinishedHandler([this] {
            RefreshControls();
            RefreshEditMenu();
        });
        measureTool_->SetMeasuredHandler([this](const AmpChannel& channel, Measurement measured) {
            ShowResponse();
            response_->SetMeasured(channel.Address, channel.Channel, std::move(measured));
        });
    }
    return *measureTool_;
}

}  // namespace orvan
