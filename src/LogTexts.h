#pragma once
// Texts for the log that need more care than the logger's own escaping, and
// log lines that must also be seen on standard error.
#include <string>

namespace ZORVA {

// A reply of another server as a log line may show it: its length and its first
// few dozen bytes, with every run of token characters (letters, digits and
// "|-_.~+/=") that is 8 bytes or longer, or holds a "|", shown as "***" and
// control bytes escaped, as in: 27 bytes: "{\"token\": \"***\", \"a\": 1}".
// Replies may echo an access token; this is the only form in which their
// text reaches the log.
std::string ReplyForLog(const std::string& text);

// Messages at `level` or more severe (LogLevelError...) also go to standard
// error, one line each, besides the log; -1 (the start) sends none. For a
// program whose log nobody sees at once: while it starts, a failure says why.
void SetLogErrorEcho(int level);

}  // namespace ZORVA
