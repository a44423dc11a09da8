#pragma once
// Bringing the running front-end's window forward for a second launcher.
#include <sys/types.h>

#include <string>

namespace ZORVA {

// Activates the top-level window of process `pid` on the X display: through
// the window manager (_NET_ACTIVE_WINDOW) when it offers that, else by raising
// it. True when it was asked for; `how` says what was done or why nothing
// could be (no display, no such window).
bool BringWindowForward(pid_t pid, std::string& how);

}  // namespace ZORVA
