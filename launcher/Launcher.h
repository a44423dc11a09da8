#pragma once
// The ZORVA launcher: one front-end at a time, its renderer settled and
// saved, the matching front-end library loaded from the launcher's folder and
// run through its exports.

namespace ZORVA {

// The process exit codes; the shell sees them modulo 256 (255 for -1).
enum LauncherExitCode : int {
    kLauncherDone = 0,             // the front-end ran and was shut down
    kLauncherRefused = -1,         // another launcher runs, or no usable first word
    kLauncherUnsupportedOs = -2,   // the system could not be described
    kLauncherNoLibrary = -3,       // no front-end library for the renderer
    kLauncherInitFailed = -6,      // ExtenderInit answered false
    kLauncherException = -7,       // a standard exception ended the run
    kLauncherUnknownException = -8 // any other exception ended the run
};

// The whole run; `argv` as main receives it.
int RunLauncher(int argc, const char* const* argv);

// The text on standard error and, when a display is there, in a warning box
// captioned "ZORVA" that waits for the user.
void ShowLauncherMessage(const char* text);

}  // namespace ZORVA
