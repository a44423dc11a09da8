#pragma once
// SDL keys as the front-end's virtual-key codes (the codes the UI kit and the
// key bindings use): letters and digits by the key's meaning, punctuation by
// its position on a US keyboard.
#include <SDL2/SDL_keyboard.h>

namespace ZORVA {

// The virtual-key code of a key; 0 for keys without one.
int VirtualKeyFromSdl(const SDL_Keysym& key);

// The character a key produces with the given modifiers on a US layout
// (letters follow Shift and Caps Lock); 0 for keys that produce none.
unsigned CharacterFromSdl(const SDL_Keysym& key);

// The kit's modifier bits (Shift 1, Control 2, Alt 4, Caps Lock 8, Num Lock
// 16, Scroll Lock 32) of SDL's modifier state.
unsigned KitModifiersFromSdl(unsigned sdlModifiers);

}  // namespace ZORVA
