#pragma once
// An input event for the UI kit: the window turns keys, characters and mouse
// actions into these and hands them to the UI host.
#include <cstdint>

namespace ZORVA {

struct KitEvent {
    enum Type : int {
        None = 0,
        MouseMove = 1,
        MouseDown = 2,
        MouseUp = 3,
        MouseWheel = 4,
        KeyDown = 5,
        KeyUp = 6,
        Char = 13,
    };
    // Modifier bits of key events.
    enum Modifier : unsigned {
        ShiftPressed = 1,
        CtrlPressed = 2,
        AltPressed = 4,
        CapsToggled = 8,
        NumToggled = 16,
        ScrollToggled = 32,
    };

    int type = None;
    // Keys.
    unsigned keyCode = 0;     // the kit's key code (the virtual-key code)
    unsigned char asciiCode = 0;
    uint32_t wcharCode = 0;   // character events: the code point
    unsigned modifiers = 0;
    unsigned keyboardIndex = 0;
    // Mouse.
    float x = 0;
    float y = 0;
    unsigned button = 0;      // 0 left, 1 right, 2 middle
    float scrollDelta = 0;    // wheel: one notch is 120
    unsigned mouseIndex = 0;
};

}  // namespace ZORVA
