#pragma once
// What the programs need to know about the machine they run on, and handing a
// URL or file to the desktop. The free functions GetOsVersionString,
// GetOsCategory and ShellOpen (Utils.h) are built on this.
#include <string>

namespace ZORVA {

class SystemInfo {
public:
    // Category of every system this build runs on: a current one. The legacy
    // categories make callers keep data in the working folder, which a
    // Linux install must never do.
    static constexpr int kCurrentSystemCategory = 3;

    // Describes the running system, e.g.
    // "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64), 64-bit".
    // False with `error` set when the kernel cannot be queried.
    static bool DescribeOs(std::string& description, int& category, std::string& error);

    // The display name of the distribution from the text of an os-release file:
    // PRETTY_NAME, else NAME and VERSION, else "". Shell-style quoting is undone.
    static std::string OsNameFromOsRelease(const std::string& content);

    // Opens `target` with the desktop's handler. Accepted: http and https URLs,
    // and paths of existing files or folders (made absolute, so a name can
    // never be taken for an option of the handler). The handler runs as a
    // separate program with its own session, its standard streams on
    // /dev/null and no inherited descriptors; it is reaped in the background.
    // False when refused or when the handler cannot be started.
    static bool OpenInDesktop(const std::string& target);

    // True for the targets OpenInDesktop accepts; `argument` receives the text
    // handed to the handler (the URL, or the absolute path).
    static bool ResolveOpenTarget(const std::string& target, std::string& argument);

    // The handler program, looked up on PATH unless absolute ("xdg-open" by
    // default). Lets tests observe the launch without starting a browser.
    static void SetOpenCommand(const std::string& program);
    static std::string GetOpenCommand();
};

}  // namespace ZORVA
