#pragma once
// A receiver that can take the keyboard away from the UI (the debug
// console while it is open). The main window asks the installed receiver
// first: while it has the focus, key and character messages go to it alone
// and the mouse still goes to the UI.
namespace ZORVA {

class KeyFocus {
public:
    virtual ~KeyFocus() = default;
    virtual bool HasKeyFocus() = 0;
    // A key message (virtual-key code); repeats come as further downs.
    virtual void OnKeyMessage(int virtualKey, bool down) = 0;
    // A typed character (Unicode code point).
    virtual void OnCharacter(unsigned codePoint) = 0;

    // The process's receiver; null when none is installed.
    static KeyFocus* Instance();
    static void SetInstance(KeyFocus* focus);
};

}  // namespace ZORVA
