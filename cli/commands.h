#pragma once

#include <ostream>

#include "app/link_session.h"
#include "cli/cli_options.h"
#include "cli/terminal_ui.h"
#include "link/clock.h"

namespace orvan {

// Runs one command of orvan-cli: results on `out`, progress, questions and the one-line
// reason of a failure on the terminal's stderr. Returns the exit status: 0 when the
// command was done, 1 when it was not; diff as diff(1): 0 when the sides do not differ,
// 1 when they do, 2 when they could not be compared.
int RunCli(const CliRequest& request, TerminalIo& io, std::ostream& out);
// The same with the protocol's waits on `clock` instead of a steady clock, unless
// --virtual-time asks for its own: the real USB link on a virtual clock, as the tests of
// the emulated interface run it. `clock` must outlive the call.
int RunCli(const CliRequest& request, TerminalIo& io, std::ostream& out, Clock& clock);
// The same with a transport of the caller's between the devices and the rest of the link
// (see LinkSession::WireDecorator), as tests lose chosen frames on their way.
int RunCli(const CliRequest& request, TerminalIo& io, std::ostream& out,
           const LinkSession::WireDecorator& decorate);

}  // namespace orvan
