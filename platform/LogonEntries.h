#pragma once
// The programs the user's desktop starts at logon (what a per-user Run key
// holds elsewhere): one entry per name, each the command line of one program.
// Only entries this layer wrote are read back or removed; another program's
// entry of the same name is left alone.
#include <string>

namespace ZORVA {

class LogonEntries {
public:
    // The folder of the entries ($XDG_CONFIG_HOME/autostart when that is an
    // absolute path, else ~/.config/autostart); "" when no home is known.
    static std::string Folder();

    // The program path of the entry `name`; false when there is none of ours.
    static bool Read(const std::string& name, std::string& program);
    // Writes (or replaces) the entry `name` that starts `program` (an
    // absolute path, no line breaks), atomically; false when refused or not
    // written.
    static bool Write(const std::string& name, const std::string& program);
    // Removes the entry `name` when it is ours; true when it is gone.
    static bool Remove(const std::string& name);

    // A safe file name for `name` ("" when it has none): letters, digits,
    // "-", "_" and "." only, never starting with ".".
    static std::string FileName(const std::string& name);

    LogonEntries() = delete;
};

}  // namespace ZORVA
