/*
 * Turns the command line into a request and runs it; when parsing yields no request, prints the
 * parser's texts and exits with its code.
 */
#include <iostream>

#include "cli/cli_options.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
    const orvan::ParsedCli parsed = orvan::ParseCli(argc, argv);
    if (!parsed.request) {
        std::cout << parsed.out;
        if (!parsed.error.empty()) {
            std::cerr << "orvan-cli: " << parsed.error << '\n';
        }
        return parsed.exitCode;
    }
    orvan::TerminalIo io = orvan::TerminalIo::Process();
    return orvan::RunCli(*parsed.request, io, std::cout);
}
