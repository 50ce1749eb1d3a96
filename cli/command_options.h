#pragma once

#include <CLI/CLI.hpp>

// What the options of orvan-cli's commands are checked with.
namespace orvan {

// Whole decimal numbers from `first` to `last` only: "3", not "3.0", "+3", " 3" or "03x".
// The parser puts the option's name in front of the message.
CLI::Validator NumberIn(int first, int last);

}  // namespace orvan
