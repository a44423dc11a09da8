/*
 * Turns text lines such as Name(arg, arg) into calls of registered functions and ties keys to such
 * lines. Execute splits a line, FindCommand picks the command, and the command converts its own
 * arguments. A key event looks up its code in one of two binding maps and passes the stored text
 * to Execute, so a binding may name a command that is registered later. Aliases are bare pointers
 * to commands owned by the function maps and must go before their command does. Commands removed
 * while a line runs wait in graveyard_ until executing_ is back to 0.
 */
#include "frontend/console/CommandProcessor.h"

#include "Logger.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/console/KeyNames.h"

namespace ZORVA {

namespace {

// Starts with a line break because it is appended to error messages, putting the hint on a line of
// its own.
const char kMoreInfo[] = "\nType 'Help' or 'Help()' for more info";
const char kDashes[] = "---------------------------";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Text made up of blanks gives "": the first loop stops at end, and the second cannot move end
// below begin.
std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The text goes through "%s" so that a percent sign in a command line or name is not read as a
// format.
void LogText(int level, const std::string& text) { Logger::Instance().Log(level, "%s", text.c_str()); }

// " bool, String " for (bool, String); "" without parameters.
std::string ParameterList(const BasicCommandInfo& command) {
    std::vector<std::string> types;
    command.GetArgTypes(types);
    std::string list;
    // A comma follows each type but the last, which gets a blank instead, so a single bool gives "
    // bool ".
    for (size_t i = 0; i < types.size(); ++i) list += " " + types[i] + (i + 1 < types.size() ? "," : " ");
    return list;
}

// Two aliases Help and help give " [Aliases: 'Help' 'help' ]"; without aliases nothing is added to
// the help line.
std::string AliasList(const BasicCommandInfo& command) {
    if (command.aliases.empty()) return "";
    std::string list = " [Aliases: ";
    for (const std::string& alias : command.aliases) list += "'" + alias + "' ";
    return list + "]";
}

std::string Describe(const std::string& name, const BasicCommandInfo& command) {
    return name + "(" + ParameterList(command) + ")  " + AliasList(command);
}

}  // namespace

namespace command_detail {

// The match is exact, so "tRue" or "1" fails, and value is left untouched on failure.
bool ConvertArgument(const std::string& text, bool& value) {
    if (text == "true" || text == "True" || text == "TRUE") {
        value = true;
        return true;
    }
    if (text == "false" || text == "False" || text == "FALSE") {
        value = false;
        return true;
    }
    return false;
}

bool ConvertArgument(const std::string& text, std::string& value) {
    // The length test comes first: front() and back() need a non-empty text, and a lone quote
    // would otherwise count as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        Logger::Instance().Log(LogLevelError, "Invalid string argument: '%s'", text.c_str());
        return false;
    }
    // Quotes inside the outer pair stay in the value, with no escape handling; a text of just two
    // quotes gives an empty string.
    value = text.substr(1, text.size() - 2);
    return true;
}

}  // namespace command_detail

// Commands taken out while a line runs are kept until the outermost line has
// returned: the running command may be one of them.
class CommandProcessor::ExecutionScope {
public:
    explicit ExecutionScope(CommandProcessor& processor) : processor_(processor) { ++processor_.executing_; }
    // Lines nest when a command runs another line: the count goes 1, 2, 1, 0, and the removed
    // commands are destroyed at 0, after the outermost call has returned.
    ~ExecutionScope() {
        if (--processor_.executing_ == 0) processor_.graveyard_.clear();
    }
    // A copy would lower the count a second time for one increment and free commands that are
    // still running.
    ExecutionScope(const ExecutionScope&) = delete;
    ExecutionScope& operator=(const ExecutionScope&) = delete;

private:
    CommandProcessor& processor_;
};

CommandProcessor::CommandProcessor() = default;

// Destruction writes nothing to the config; bindings are saved by Shutdown or a direct
// SaveBindings.
CommandProcessor::~CommandProcessor() = default;

// The key names must be there before LoadBindings, which resolves every key through them. The
// config is kept by pointer and has to outlive the Shutdown call that writes to it.
bool CommandProcessor::Init(ApplicationConfig& config) {
    config_ = &config;
    keyNames_ = KeyNameTable();
    LoadBindings(config);
    RegisterOwnFunctions();
    return true;
}

// The functions are registered before their aliases because CreateAlias looks the command up and
// fails when it is missing.
void CommandProcessor::RegisterOwnFunctions() {
    RegisterObjectFunction("CommandProcessor", "Help", this, &CommandProcessor::Help);
    RegisterObjectFunction("CommandProcessor", "Bind", this, &CommandProcessor::Bind);
    RegisterObjectFunction("CommandProcessor", "BindRep", this, &CommandProcessor::BindRep);
    RegisterObjectFunction("CommandProcessor", "Unbind", this, &CommandProcessor::Unbind);
    RegisterObjectFunction("CommandProcessor", "UnbindAll", this, &CommandProcessor::UnbindAll);
    RegisterObjectFunction("CommandProcessor", "ShowBindings", this, &CommandProcessor::ShowBindings);
    RegisterObjectFunction("CommandProcessor", "CreateAlias", this, &CommandProcessor::CreateAlias);
    CreateAlias("CommandProcessor.Help", "Help");
    CreateAlias("CommandProcessor.Help", "help");
    CreateAlias("CommandProcessor.Bind", "Bind");
    CreateAlias("CommandProcessor.BindRep", "BindRep");
    CreateAlias("CommandProcessor.ShowBindings", "Keys");
    CreateAlias("CommandProcessor.CreateAlias", "Alias");
}

// Saving comes before the maps are emptied, or empty bindings would be written. Aliases are
// cleared ahead of the commands they point to. The commands pass through graveyard_ because a
// command line may itself have led to this call.
void CommandProcessor::Shutdown() {
    if (config_) SaveBindings(*config_);
    aliases_.clear();
    keyBindings_.clear();
    repKeyBindings_.clear();
    for (auto& entry : functions_) graveyard_.push_back(std::move(entry.second));
    functions_.clear();
    for (auto& object : objects_) {
        for (auto& entry : object.second) graveyard_.push_back(std::move(entry.second));
    }
    objects_.clear();
    if (executing_ == 0) graveyard_.clear();
}

bool CommandProcessor::RegisterFunction(const std::string& name, std::function<void(bool)> function) {
    // An empty std::function is refused here because calling it later would throw.
    if (!function) return false;
    return AddFunction(name, std::make_unique<CommandInfo_Func1>(std::move(function)));
}

bool CommandProcessor::RegisterFunction(const std::string& name,
                                        std::function<void(const std::string&, const std::string&)> function) {
    if (!function) return false;
    return AddFunction(name, std::make_unique<CommandInfo_Func2>(std::move(function)));
}

bool CommandProcessor::AddFunction(const std::string& name, std::unique_ptr<BasicCommandInfo> command) {
    if (name.empty() || !command || functions_.count(name)) return false;
    functions_.emplace(name, std::move(command));
    return true;
}

bool CommandProcessor::AddObjectFunction(const std::string& objectName, const std::string& functionName,
                                         std::unique_ptr<BasicCommandInfo> command) {
    if (objectName.empty() || functionName.empty() || !command) return false;
    // Creates the object's entry if needed. A new entry holds no function, so the duplicate test
    // below cannot fail for it and no empty entry is left behind.
    CommandMap& functions = objects_[objectName];
    if (functions.count(functionName)) return false;
    functions.emplace(functionName, std::move(command));
    return true;
}

// Compares addresses, so it catches every alias of the command whatever its name. Callers run it
// while they still hold the command.
void CommandProcessor::DropAliasesOf(const BasicCommandInfo* command) {
    for (auto it = aliases_.begin(); it != aliases_.end();) {
        it = it->second == command ? aliases_.erase(it) : std::next(it);
    }
}

bool CommandProcessor::UnregisterObject(const std::string& objectName) {
    auto object = objects_.find(objectName);
    if (object == objects_.end()) return false;
    for (auto& entry : object->second) {
        DropAliasesOf(entry.second.get());
        graveyard_.push_back(std::move(entry.second));
    }
    objects_.erase(object);
    // With no line running, the commands are freed at once; otherwise the outermost ExecutionScope
    // does it.
    if (executing_ == 0) graveyard_.clear();
    return true;
}

// Matches the address stored at registration. A pointer to another base of the same object can
// have a different address and would then not match.
bool CommandProcessor::UnregisterTarget(const void* object) {
    if (!object) return false;
    bool found = false;
    for (auto entry = objects_.begin(); entry != objects_.end();) {
        CommandMap& functions = entry->second;
        for (auto it = functions.begin(); it != functions.end();) {
            if (it->second->target != object) {
                ++it;
                continue;
            }
            found = true;
            DropAliasesOf(it->second.get());
            graveyard_.push_back(std::move(it->second));
            it = functions.erase(it);
        }
        // An object left without functions is removed too, so Help does not list it and
        // FindCommand reports the object as missing.
        entry = functions.empty() ? objects_.erase(entry) : std::next(entry);
    }
    if (executing_ == 0) graveyard_.clear();
    return found;
}

// Splits at the first dot: "A.B.C" means function "B.C" of object "A". A name split this way is
// looked up among the objects alone, with no fallback to global functions or aliases. A name
// ending in its first dot, such as "Abc.", is treated as a global name.
BasicCommandInfo* CommandProcessor::FindCommand(const std::string& name) {
    const size_t dot = name.find('.');
    if (name.size() > 2 && dot != std::string::npos && dot + 1 < name.size()) {
        const std::string objectName = name.substr(0, dot);
        const std::string functionName = name.substr(dot + 1);
        auto object = objects_.find(objectName);
        if (object == objects_.end()) {
            Logger::Instance().Log(LogLevelError, "Cannot find object '%s'%s", objectName.c_str(), kMoreInfo);
            return nullptr;
        }
        auto function = object->second.find(functionName);
        if (function == object->second.end()) {
            Logger::Instance().Log(LogLevelError, "Cannot find function '%s.%s'%s", objectName.c_str(),
                                   functionName.c_str(), kMoreInfo);
            return nullptr;
        }
        return function->second.get();
    }
    // Global functions are tried before aliases, so a function hides an alias of the same name.
    auto function = functions_.find(name);
    if (function != functions_.end()) return function->second.get();
    auto alias = aliases_.find(name);
    if (alias != aliases_.end()) return alias->second;
    Logger::Instance().Log(LogLevelError, "Cannot find function of name '%s'%s", name.c_str(), kMoreInfo);
    return nullptr;
}

// The command may itself be given by an alias; the new alias then points straight to the same
// command, not to the first alias.
bool CommandProcessor::CreateAlias(const std::string& command, const std::string& alias) {
    if (command.empty() || alias.empty()) return false;
    BasicCommandInfo* found = FindCommand(command);
    if (!found) return false;
    if (!aliases_.emplace(alias, found).second) {
        Logger::Instance().Log(LogLevelError, "Cannot set alias '%s' for function '%s' - duplicate?", alias.c_str(),
                               command.c_str());
        return false;
    }
    // This list is what Help prints; lookups go through aliases_.
    found->aliases.push_back(alias);
    Logger::Instance().Log(LogLevelLog, "Created alias '%s' for '%s'", alias.c_str(), command.c_str());
    return true;
}

bool CommandProcessor::Execute(const std::string& line) {
    // Must be in place before the lookup, so that a command that unregisters its own object is not
    // destroyed while it runs.
    ExecutionScope scope(*this);
    // The first '(' and the last ')' delimit the arguments, so a quoted command line may contain
    // parentheses: Bind("K", "Help()") yields the pieces "K" and "Help()", quotes included.
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    const std::string name = Trim(open == std::string::npos ? line : line.substr(0, open));
    BasicCommandInfo* command = FindCommand(name);
    if (!command) return false;

    std::vector<std::string> args;
    const bool noParentheses = open == std::string::npos && close == std::string::npos;
    // The test for '(' is needed because npos + 1 wraps to 0, which would make a ')' at the start
    // look like an empty pair.
    const bool emptyPair = open != std::string::npos && close == open + 1;
    if (!noParentheses && !emptyPair) {
        // With arguments, ')' has to be the very last character: even a blank after it is bad
        // syntax. An unknown name has already been reported by now, so this message concerns known
        // commands.
        if (open == std::string::npos || close == std::string::npos || open == 0 || close <= open ||
            close + 1 != line.size()) {
            Logger::Instance().Log(LogLevelError, "Bad syntax: '%s'", line.c_str());
            return false;
        }
        const std::string inner = Trim(line.substr(open + 1, close - open - 1));
        if (!inner.empty()) {
            size_t start = 0;
            for (;;) {
                const size_t comma = inner.find(',', start);
                std::string piece = Trim(inner.substr(start, comma == std::string::npos ? std::string::npos
                                                                                         : comma - start));
                // Empty pieces are dropped, so Name(true,) passes one argument. An empty string
                // argument has to be written as two quotes.
                if (!piece.empty()) args.push_back(std::move(piece));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
    }
    // The called function's own result is not seen here: a Bind that refuses its key still makes
    // the line count as run.
    if (!command->Execute(args)) {
        Logger::Instance().Log(LogLevelError, "Unable to execute command, wrong arguments? '%s'%s", line.c_str(),
                               kMoreInfo);
        return false;
    }
    return true;
}

bool CommandProcessor::Bind(const std::string& keyName, const std::string& commandLine) {
    return BindInto(keyBindings_, keyName, commandLine);
}

bool CommandProcessor::BindRep(const std::string& keyName, const std::string& commandLine) {
    return BindInto(repKeyBindings_, keyName, commandLine);
}

// Keeps each key in at most one of the two maps, since Unbind clears it from both sides before the
// new entry goes in. `bindings` must be one of the two member maps, as its address later tells
// which kind of binding this is.
bool CommandProcessor::BindInto(std::map<int, std::string>& bindings, const std::string& keyName,
                                const std::string& commandLine) {
    if (keyName.empty() || commandLine.empty()) return false;
    auto key = keyNames_.find(keyName);
    if (!internal_) {
        // A command line may sit on one key across both maps. The text is compared as written, so
        // "Help" and "Help()" count as different lines.
        for (const auto* map : {&keyBindings_, &repKeyBindings_}) {
            for (const auto& entry : *map) {
                if (entry.second != commandLine) continue;
                Logger::Instance().Log(LogLevelWarn, "Command '%s' already bound to a key, binding it to '%s' failed",
                                       commandLine.c_str(), keyName.c_str());
                return false;
            }
        }
        if (key != keyNames_.end() && (keyBindings_.count(key->second) || repKeyBindings_.count(key->second))) {
            Logger::Instance().Log(LogLevelWarn, "Key '%s' already bound to a command, binding it to '%s' failed",
                                   keyName.c_str(), commandLine.c_str());
            return false;
        }
    }
    BuiltIn builtIn{commandLine, false, std::string()};
    // Has to happen before Unbind below, which erases both the old binding and its built-in
    // record.
    if (internal_ && key != keyNames_.end()) {
        // What the user had on that key is kept for the saved bindings.
        for (bool repeat : {false, true}) {
            const auto& map = repeat ? repKeyBindings_ : keyBindings_;
            const auto found = map.find(key->second);
            if (found == map.end()) continue;
            const auto earlier = builtIns_.find({repeat, key->second});
            // If a built-in already sits on the key, the user's line is taken from its record.
            // User line A replaced by built-in X and then by built-in Y is still remembered as A,
            // not X.
            builtIn.replacedRepeat = earlier != builtIns_.end() ? earlier->second.replacedRepeat : repeat;
            builtIn.replaced = earlier != builtIns_.end() ? earlier->second.replaced : found->second;
        }
    }
    // An unknown key is logged twice, once by Unbind and once below.
    Unbind(keyName);
    if (key == keyNames_.end()) {
        Logger::Instance().Log(LogLevelError, "Invalid key '%s' for binding", keyName.c_str());
        return false;
    }
    if (!bindings.emplace(key->second, commandLine).second) {
        Logger::Instance().Log(LogLevelError, "Failed to bind '%s' to '%s'", keyName.c_str(), commandLine.c_str());
        return false;
    }
    if (internal_) builtIns_[{&bindings == &repKeyBindings_, key->second}] = builtIn;
    Logger::Instance().Log(LogLevelLog, "'%s' now mapped to '%s'", keyName.c_str(), commandLine.c_str());
    return true;
}

// Removing a built-in also forgets the user's line it replaced; that line is neither put back nor
// saved afterwards.
void CommandProcessor::Unbind(const std::string& keyName) {
    if (keyName.empty()) return;
    auto key = keyNames_.find(keyName);
    if (key == keyNames_.end()) {
        Logger::Instance().Log(LogLevelError, "Invalid key '%s' for unbinding", keyName.c_str());
        return;
    }
    builtIns_.erase({false, key->second});
    builtIns_.erase({true, key->second});
    // Looking in the second map only when the first had nothing is enough, because a key is in at
    // most one of them.
    if (keyBindings_.erase(key->second)) {
        Logger::Instance().Log(LogLevelLog, "Key '%s' unbound", keyName.c_str());
    } else if (repKeyBindings_.erase(key->second)) {
        Logger::Instance().Log(LogLevelLog, "Key(R) '%s' unbound", keyName.c_str());
    }
}

// Leaves the key alone when it has since been bound to something else. Unlike Unbind, it does not
// log an unknown key.
bool CommandProcessor::UnbindIfBoundTo(const std::string& keyName, const std::string& commandLine, bool repeat) {
    const auto key = keyNames_.find(keyName);
    if (key == keyNames_.end()) return false;
    const auto& map = repeat ? repKeyBindings_ : keyBindings_;
    const auto found = map.find(key->second);
    if (found == map.end() || found->second != commandLine) return false;
    Unbind(keyName);
    return true;
}

void CommandProcessor::UnbindAll() {
    keyBindings_.clear();
    repKeyBindings_.clear();
    // The user lines remembered under built-ins go as well, so a save after this writes empty
    // bindings.
    builtIns_.clear();
    Logger::Instance().Log(LogLevelLog, "All keys unbound - remember to bind a key for 'ToggleConsole'");
}

void CommandProcessor::ShowBindings() {
    LogText(LogLevelLog, std::string(kDashes) + "\nCurrent key bindings:");
    for (const auto& entry : keyBindings_) {
        Logger::Instance().Log(LogLevelLog, "'%s' = '%s'", KeyNameFromCode(entry.first).c_str(),
                               entry.second.c_str());
    }
    for (const auto& entry : repKeyBindings_) {
        Logger::Instance().Log(LogLevelLog, "'%s' = '%s' (rep)", KeyNameFromCode(entry.first).c_str(),
                               entry.second.c_str());
    }
    LogText(LogLevelLog, kDashes);
}

void CommandProcessor::Help() {
    LogText(LogLevelLog, std::string(kDashes) + "\nAvailable console commands:");
    for (const auto& entry : functions_) LogText(LogLevelLog, Describe(entry.first, *entry.second));
    LogText(LogLevelLog, kDashes);
    LogText(LogLevelLog, std::string("-") + kDashes + "\nAvailable objects:");
    for (const auto& object : objects_) {
        // Each object is logged as one message, with its functions on indented lines below its
        // name.
        std::string line = "Object:  '" + object.first + "'";
        for (const auto& entry : object.second) line += "\n\t" + Describe(entry.first, *entry.second);
        LogText(LogLevelLog, line);
    }
    LogText(LogLevelLog, kDashes);
    ShowBindings();
}

bool CommandProcessor::OnKeyUp(int virtualKey) {
    auto binding = keyBindings_.find(virtualKey);
    if (binding == keyBindings_.end()) return false;
    // The line may rebind or unbind keys while it runs.
    const std::string line = binding->second;
    // The result is ignored: true tells the caller that the key had a binding, even if its line
    // failed.
    Execute(line);
    return true;
}

bool CommandProcessor::OnKeyRepeat(int virtualKey) {
    auto binding = repKeyBindings_.find(virtualKey);
    if (binding == repKeyBindings_.end()) return false;
    // Copied as in OnKeyUp: a line that unbinds its own key would otherwise destroy the text
    // Execute is still reading.
    const std::string line = binding->second;
    Execute(line);
    return true;
}

// Goes through Bind and BindRep, so their conflict checks apply unless SetInternal is on. Key
// bindings are loaded first and win: a key or command line found in both sections keeps its key
// binding, and the repeat one is refused with a warning.
void CommandProcessor::LoadBindings(const ApplicationConfig& config) {
    // Lets this be called before Init, when every key would otherwise be unknown.
    if (keyNames_.empty()) keyNames_ = KeyNameTable();
    for (const std::string& key : config.KeyBindings.GetKeys()) {
        std::string line;
        config.KeyBindings.GetString(key, line);
        Bind(key, line);
    }
    for (const std::string& key : config.RepKeyBindings.GetKeys()) {
        std::string line;
        config.RepKeyBindings.GetString(key, line);
        BindRep(key, line);
    }
}

// User bindings are written as they are. A built-in is replaced by the user line it displaced, or
// left out when there was none.
void CommandProcessor::SaveBindings(ApplicationConfig& config) const {
    JsonObject keys, repeats;
    for (bool repeat : {false, true}) {
        for (const auto& entry : repeat ? repKeyBindings_ : keyBindings_) {
            const std::string name = KeyNameFromCode(entry.first);
            // A code without a name could not be looked up again on loading.
            if (name.empty()) continue;
            // The line goes back to the section it came from: a user's key binding displaced by a
            // built-in repeat binding is saved among the keys, not the repeats.
            const auto builtIn = builtIns_.find({repeat, entry.first});
            if (builtIn == builtIns_.end()) {
                (repeat ? repeats : keys).SetString(name, entry.second);
            } else if (!builtIn->second.replaced.empty()) {
                (builtIn->second.replacedRepeat ? repeats : keys).SetString(name, builtIn->second.replaced);
            }
        }
    }
    // Both sections are replaced as a whole, so entries that were refused on loading or unbound
    // since are gone from the config.
    config.KeyBindings = keys;
    config.RepKeyBindings = repeats;
}

}  // namespace ZORVA
