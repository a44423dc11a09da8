/*
 * Holds one borrowed receiver pointer; installing another replaces it and deletes nothing.
 */
#include "frontend/common/KeyFocus.h"

namespace ZORVA {

namespace {
KeyFocus* g_focus = nullptr;
}

KeyFocus* KeyFocus::Instance() { return g_focus; }

void KeyFocus::SetInstance(KeyFocus* focus) { g_focus = focus; }

}  // namespace ZORVA
