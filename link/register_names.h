#pragma once

#include <string>

#include "link/register_map.h"

// Registers by what they hold, for the messages that name one: the inverse of the map in
// register_map.h, built from its own helpers so that the two cannot drift apart.
namespace orvan {

// What the register of one processor (Main or ChannelFive) holds: "CH3 EQ band 2 gain",
// "CH1 low-pass stage 2 damping", "CH5 gain companion", "store command"; empty for a
// register the map gives no meaning.
std::string RegisterMeaning(reg::Register where);

// Where it is: "main register 135", "channel-5 register 99".
std::string RegisterPlace(reg::Register where);

}  // namespace orvan
