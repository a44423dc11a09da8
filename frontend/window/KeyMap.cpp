/*
 * Turns SDL keyboard data into key codes, characters and modifier bits. The three functions keep
 * no state and do not call each other. The two that take a key first look at its symbol, which
 * follows the keyboard layout, and fall back on the scan code, its physical place, for
 * punctuation. The first match wins, and a key that matches nothing gives 0.
 */
#include "frontend/window/KeyMap.h"

#include <cctype>

namespace ZORVA {

// The numbers are the Windows virtual-key values. Modifiers play no part: a letter gives its
// capital's code with or without Shift.
int VirtualKeyFromSdl(const SDL_Keysym& key) {
    const SDL_Keycode sym = key.sym;
    // Works because the symbols in each range are consecutive: SDLK_c is two past SDLK_a and gives
    // 'A' + 2, or 67.
    if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
    // F5 gives 112 + 4 = 116. F13 and up need their own range, since SDL's symbols for them do not
    // follow on from F12.
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return 112 + (sym - SDLK_F1);
    if (sym >= SDLK_F13 && sym <= SDLK_F24) return 124 + (sym - SDLK_F13);
    // SDL puts keypad 0 after keypad 9, so it cannot join this range and has its own case below.
    // Keypad 7 gives 97 + 6 = 103.
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return 97 + (sym - SDLK_KP_1);
    switch (sym) {
    case SDLK_KP_0: return 96;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_CLEAR: return 12;
    case SDLK_RETURN: return 13;
    // Left and right Shift, Control and Alt share one code each, so the side is lost here; the two
    // GUI keys further down stay apart.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 17;
    case SDLK_LALT:
    case SDLK_RALT: return 18;
    case SDLK_PAUSE: return 19;
    case SDLK_CAPSLOCK: return 20;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    // A remote's skip buttons (the ones a ten-foot remote has for paging) are
    // the page keys: the UI gets no media-key codes, and these page its lists.
    case SDLK_AUDIOPREV: return 33;
    case SDLK_AUDIONEXT: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_SELECT: return 41;
    case SDLK_PRINTSCREEN: return 44;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_HELP: return 47;
    case SDLK_LGUI: return 91;
    case SDLK_RGUI: return 92;
    case SDLK_APPLICATION: return 93;
    case SDLK_NUMLOCKCLEAR: return 144;
    case SDLK_SCROLLLOCK: return 145;
    default: break;
    }
    // Punctuation by its place on the keyboard, whatever the layout prints.
    switch (key.scancode) {
    // Reached only when the symbol matched nothing above. A layout that prints ö on this key still
    // gives 186, but one that has M there has already returned 77 as a letter.
    case SDL_SCANCODE_SEMICOLON: return 186;
    case SDL_SCANCODE_EQUALS: return 187;
    case SDL_SCANCODE_COMMA: return 188;
    case SDL_SCANCODE_MINUS: return 189;
    case SDL_SCANCODE_PERIOD: return 190;
    case SDL_SCANCODE_SLASH: return 191;
    case SDL_SCANCODE_GRAVE: return 192;
    case SDL_SCANCODE_LEFTBRACKET: return 219;
    case SDL_SCANCODE_BACKSLASH: return 220;
    case SDL_SCANCODE_RIGHTBRACKET: return 221;
    case SDL_SCANCODE_APOSTROPHE: return 222;
    default: return 0;
    }
}

unsigned CharacterFromSdl(const SDL_Keysym& key) {
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    const SDL_Keycode sym = key.sym;
    if (sym >= SDLK_a && sym <= SDLK_z) {
        // Shift and Caps Lock cancel each other: either one alone gives a capital, both together a
        // small letter.
        const bool upper = shift != ((key.mod & KMOD_CAPS) != 0);
        return static_cast<unsigned>(upper ? 'A' + (sym - SDLK_a) : 'a' + (sym - SDLK_a));
    }
    // Keypad keys give their digit or sign whatever the modifiers; Num Lock is not looked at.
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return '1' + (sym - SDLK_KP_1);
    switch (sym) {
    case SDLK_KP_0: return '0';
    case SDLK_KP_MULTIPLY: return '*';
    case SDLK_KP_PLUS: return '+';
    case SDLK_KP_MINUS: return '-';
    case SDLK_KP_PERIOD: return '.';
    case SDLK_KP_DIVIDE: return '/';
    case SDLK_KP_ENTER:
    case SDLK_RETURN: return '\r';
    case SDLK_BACKSPACE: return '\b';
    case SDLK_TAB: return '\t';
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return ' ';
    default: break;
    }
    static const char* const kPlain = "0123456789";
    static const char* const kShifted = ")!@#$%^&*(";
    // The digit is the index into both strings: Shift with 2 picks kShifted[2], '@'. Caps Lock has
    // no effect on digits or punctuation.
    if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<unsigned char>((shift ? kShifted : kPlain)[sym - SDLK_0]);
    struct Pair {
        SDL_Scancode code;
        char plain;
        char shifted;
    };
    static const Pair kPunctuation[] = {
        {SDL_SCANCODE_SEMICOLON, ';', ':'},   {SDL_SCANCODE_EQUALS, '=', '+'},
        {SDL_SCANCODE_COMMA, ',', '<'},       {SDL_SCANCODE_MINUS, '-', '_'},
        {SDL_SCANCODE_PERIOD, '.', '>'},      {SDL_SCANCODE_SLASH, '/', '?'},
        {SDL_SCANCODE_GRAVE, '`', '~'},       {SDL_SCANCODE_LEFTBRACKET, '[', '{'},
        {SDL_SCANCODE_BACKSLASH, '\\', '|'},  {SDL_SCANCODE_RIGHTBRACKET, ']', '}'},
        {SDL_SCANCODE_APOSTROPHE, '\'', '"'},
    };
    // Matched by position like the codes in VirtualKeyFromSdl, so the character is the US one even
    // where the layout prints another.
    for (const Pair& pair : kPunctuation) {
        if (pair.code == key.scancode) return static_cast<unsigned char>(shift ? pair.shifted : pair.plain);
    }
    return 0;
}

unsigned KitModifiersFromSdl(unsigned mod) {
    unsigned bits = 0;
    // SDL's masks cover the left and right key together, so either sets the bit. Left Shift with
    // Caps Lock on gives 1 + 8 = 9.
    if (mod & KMOD_SHIFT) bits |= 1;
    if (mod & KMOD_CTRL) bits |= 2;
    if (mod & KMOD_ALT) bits |= 4;
    if (mod & KMOD_CAPS) bits |= 8;
    if (mod & KMOD_NUM) bits |= 16;
    if (mod & KMOD_SCROLL) bits |= 32;
    return bits;
}

}  // namespace ZORVA
