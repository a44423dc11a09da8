#pragma once
// Runs an outside program to its end and captures its standard output: by
// absolute path with an argument array (never a shell), under a time limit,
// with a cap on the output kept. The media server runs its helper tools
// (the fingerprint tool) this way.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace ZORVA {

struct ChildProcessOptions {
    // The program is killed when it has not ended by then.
    std::chrono::milliseconds timeLimit{std::chrono::seconds(120)};
    // Output beyond this is a runaway program: it is killed.
    size_t maxOutputBytes = 64 * 1024;
};

struct ChildProcessResult {
    enum class End {
        NotStarted,      // not an absolute path, not executable, no resources; see `error`
        Exited,          // ended by itself; `exitCode` holds its status
        Signalled,       // ended by a signal it did not get from us; see `signal`
        TimedOut,        // killed at the time limit
        OutputOverflow,  // killed for writing more than maxOutputBytes
    };
    End end = End::NotStarted;
    int exitCode = -1;
    int signal = 0;
    std::string output;  // standard output, at most maxOutputBytes
    std::string error;   // the system's reason when it did not start
};

class ChildProcess {
public:
    // Starts `program` with `args` as its arguments after argv[0] and blocks
    // until it ends or is killed. Standard input and standard error are
    // /dev/null and the output pipe is the only descriptor it inherits. It
    // runs in a session of its own, so a kill also reaches whatever it
    // started. The child is always reaped before the call returns.
    static ChildProcessResult Run(const std::string& program, const std::vector<std::string>& args,
                                  const ChildProcessOptions& options = {});

    // The folder holding the running program's own binary; "" when unknown.
    static std::string OwnProgramDirectory();

    ChildProcess() = delete;
};

}  // namespace ZORVA
