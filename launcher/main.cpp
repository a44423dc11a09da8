// ZORVA: the program the user starts. It runs one front-end library and ends
// with a code that tells why it stopped (see LauncherExitCode).
#include "launcher/Launcher.h"

int main(int argc, char** argv) { return ZORVA::RunLauncher(argc, argv); }
