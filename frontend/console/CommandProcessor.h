#pragma once
// The front-end's small command language for debugging and keys: named
// functions, functions of named objects ("Object.Function") and aliases,
// called as one line: Name, Name(), Name(arg, arg). Arguments are bool
// (true/True/TRUE, false/False/FALSE) or double-quoted strings; commas split
// arguments even inside quotes. Keys are bound to command lines, run on
// release (key bindings) or on every key-down while the debug console has
// the keys (repeat bindings); both are kept in ZORVA.conf under Commands/.
// Every failure is logged and leaves the processor as it was.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ZORVA {

class ApplicationConfig;

// One callable command.
class BasicCommandInfo {
public:
    virtual ~BasicCommandInfo() = default;
    // False when the argument count differs from the parameter count or an
    // argument does not convert; otherwise the function runs (its own result
    // is not used) and the answer is true.
    virtual bool Execute(const std::vector<std::string>& args) = 0;
    // One type name per parameter: "bool" or "String".
    virtual void GetArgTypes(std::vector<std::string>& types) const = 0;

    // Alias names, in creation order.
    std::vector<std::string> aliases;
    // The object a member command calls; null for free functions.
    const void* target = nullptr;
};

namespace command_detail {

// "true"/"True"/"TRUE" and the false forms; anything else fails silently.
bool ConvertArgument(const std::string& text, bool& value);
// A double-quoted text of at least two characters; the inner text as it is.
// Anything else logs "Invalid string argument: '...'" and fails.
bool ConvertArgument(const std::string& text, std::string& value);

template <class P>
using ArgType = std::remove_cv_t<std::remove_reference_t<P>>;

template <class P>
constexpr bool IsArgType() {
    return std::is_same<ArgType<P>, bool>::value || std::is_same<ArgType<P>, std::string>::value;
}

template <class P>
const char* ArgTypeName() {
    return std::is_same<ArgType<P>, bool>::value ? "bool" : "String";
}

// A callable with fixed parameter types behind BasicCommandInfo.
template <class... P>
class CallableCommand : public BasicCommandInfo {
public:
    static_assert(sizeof...(P) <= 2, "commands take at most two parameters");
    explicit CallableCommand(std::function<void(P...)> function) : function_(std::move(function)) {}

    bool Execute(const std::vector<std::string>& args) override {
        if (args.size() != sizeof...(P)) return false;
        return Call(args, std::index_sequence_for<P...>{});
    }
    void GetArgTypes(std::vector<std::string>& types) const override {
        types.clear();
        (void)std::initializer_list<int>{(types.push_back(ArgTypeName<P>()), 0)...};
    }

private:
    template <size_t... I>
    bool Call(const std::vector<std::string>& args, std::index_sequence<I...>) {
        std::tuple<ArgType<P>...> values;
        bool ok = true;
        (void)std::initializer_list<int>{(ok = ok && ConvertArgument(args[I], std::get<I>(values)), 0)...};
        if (!ok) return false;
        function_(std::get<I>(values)...);
        return true;
    }

    std::function<void(P...)> function_;
};

}  // namespace command_detail

// The command kinds: free functions with one bool or two string parameters,
// member functions with none, one (bool or string) or two string
// parameters. Member kinds hold their object without owning it.
using CommandInfo_Func1 = command_detail::CallableCommand<bool>;
using CommandInfo_Func2 = command_detail::CallableCommand<const std::string&, const std::string&>;
using CommandInfo_MemFunc0 = command_detail::CallableCommand<>;
template <class P>
using CommandInfo_MemFunc1 = command_detail::CallableCommand<P>;
using CommandInfo_MemFunc2 = command_detail::CallableCommand<const std::string&, const std::string&>;

class CommandProcessor {
public:
    CommandProcessor();
    ~CommandProcessor();
    CommandProcessor(const CommandProcessor&) = delete;
    CommandProcessor& operator=(const CommandProcessor&) = delete;

    // Loads the bindings of config's Commands/KeyBindings and
    // Commands/RepKeyBindings and registers the processor's own functions
    // (CommandProcessor.Help, .Bind, .BindRep, .Unbind, .UnbindAll,
    // .ShowBindings, .CreateAlias) with their aliases. The config is kept
    // for Shutdown.
    bool Init(ApplicationConfig& config);
    // Saves the bindings into the config (written to disk by its owner),
    // then forgets every alias, binding and command.
    void Shutdown();

    // Global functions. False for an empty name, no function or a name that
    // exists already (the existing command stays).
    bool RegisterFunction(const std::string& name, std::function<void(bool)> function);
    bool RegisterFunction(const std::string& name,
                          std::function<void(const std::string&, const std::string&)> function);

    // Object.Function: a member function with no parameters, one bool or
    // string, or two strings; its result is ignored. The object entry is
    // made on first use. Same refusals as RegisterFunction.
    template <class T, class R, class... P>
    bool RegisterObjectFunction(const std::string& objectName, const std::string& functionName, T* object,
                                R (T::*function)(P...)) {
        static_assert(sizeof...(P) <= 2, "commands take at most two parameters");
        static_assert(AllArgTypes<P...>(), "command parameters are bool or std::string");
        if (!object || !function) return false;
        std::function<void(P...)> call = [object, function](P... args) { (object->*function)(args...); };
        auto command = std::make_unique<command_detail::CallableCommand<P...>>(std::move(call));
        command->target = object;
        return AddObjectFunction(objectName, functionName, std::move(command));
    }
    // An object that goes away before the processor takes its functions
    // (and their aliases) with it; lines that name them then fail to find
    // them. A command that is running stays alive until its line returns.
    // False when the object has no functions.
    bool UnregisterObject(const std::string& objectName);
    // Every member command that calls `object`, whatever the object name it
    // was registered under; false when there was none.
    bool UnregisterTarget(const void* object);

    bool CreateAlias(const std::string& command, const std::string& alias);
    // Object.Function, a global function or an alias; null (logged) when
    // there is none.
    BasicCommandInfo* FindCommand(const std::string& name);

    // Runs one command line; true when a command ran with its arguments.
    bool Execute(const std::string& line);

    bool Bind(const std::string& keyName, const std::string& commandLine);
    bool BindRep(const std::string& keyName, const std::string& commandLine);
    void Unbind(const std::string& keyName);
    void UnbindAll();
    void ShowBindings();
    void Help();

    // A released key: runs its key binding; true when one ran.
    bool OnKeyUp(int virtualKey);
    // A key-down (auto-repeat included) while the console has the keys: runs
    // its repeat binding; true when one ran.
    bool OnKeyRepeat(int virtualKey);

    // While set, Bind and BindRep replace existing bindings without the
    // conflict checks (the main object's built-in bindings). Built-in
    // bindings are never saved: the user's own binding they replaced is
    // saved in their place.
    void SetInternal(bool internal) { internal_ = internal; }
    bool IsInternal() const { return internal_; }
    // Unbinds `keyName` when it is bound (as a repeat binding with `repeat`)
    // to exactly `commandLine`; true when it was.
    bool UnbindIfBoundTo(const std::string& keyName, const std::string& commandLine, bool repeat);

    void LoadBindings(const ApplicationConfig& config);
    void SaveBindings(ApplicationConfig& config) const;

    const std::map<int, std::string>& GetKeyBindings() const { return keyBindings_; }
    const std::map<int, std::string>& GetRepKeyBindings() const { return repKeyBindings_; }

private:
    template <class... P>
    static constexpr bool AllArgTypes() {
        bool all = true;
        (void)std::initializer_list<bool>{(all = all && command_detail::IsArgType<P>())...};
        return all;
    }
    // The Func kinds by their parameter lists.
    bool AddFunction(const std::string& name, std::unique_ptr<BasicCommandInfo> command);
    bool AddObjectFunction(const std::string& objectName, const std::string& functionName,
                           std::unique_ptr<BasicCommandInfo> command);
    bool BindInto(std::map<int, std::string>& bindings, const std::string& keyName, const std::string& commandLine);
    void RegisterOwnFunctions();
    void DropAliasesOf(const BasicCommandInfo* command);

    class ExecutionScope;
    using CommandMap = std::map<std::string, std::unique_ptr<BasicCommandInfo>>;
    CommandMap functions_;
    std::map<std::string, BasicCommandInfo*> aliases_;
    std::map<std::string, CommandMap> objects_;
    std::map<std::string, int> keyNames_;
    std::map<int, std::string> keyBindings_;
    std::map<int, std::string> repKeyBindings_;
    bool internal_ = false;
    // Built-in bindings by (repeat, code), with the user's binding each one
    // replaced (repeat flag and line; empty line: none).
    struct BuiltIn {
        std::string line;
        bool replacedRepeat = false;
        std::string replaced;
    };
    std::map<std::pair<bool, int>, BuiltIn> builtIns_;
    ApplicationConfig* config_ = nullptr;
    int executing_ = 0;
    std::vector<std::unique_ptr<BasicCommandInfo>> graveyard_;
};

}  // namespace ZORVA
