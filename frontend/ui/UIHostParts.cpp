/*
 * Holds the single bridge factory and asks Yes, No or Cancel questions through SDL's message box.
 */
#include "frontend/ui/UIHostParts.h"

#include <SDL2/SDL.h>

#include "Logger.h"

namespace ZORVA {

UIBridgeFactory& UIBridgeFactory::Instance() {
    static UIBridgeFactory factory;
    return factory;
}

namespace {

class SdlConfirmDialog : public ConfirmDialog {
public:
    Answer Ask(const std::string& title, const std::string& text) override {
        // The Answer values serve as button ids, so the id SDL reports casts straight back: Escape
        // presses Cancel and gives 2.
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, Yes, "Yes"},
            {0, No, "No"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, Cancel, "Cancel"},
        };
        const SDL_MessageBoxData data = {SDL_MESSAGEBOX_WARNING, nullptr, title.c_str(), text.c_str(), 3, buttons,
                                         nullptr};
        // SDL reports -1 when the box is closed without a button; that counts as No, just like a
        // failed call.
        int pressed = -1;
        if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) {
            Logger::Instance().Log(LogLevelWarn, "Cannot show the question '%s'; answering No", title.c_str());
            return No;
        }
        return static_cast<Answer>(pressed);
    }
};

}  // namespace

ConfirmDialog& ConfirmDialog::System() {
    static SdlConfirmDialog dialog;
    return dialog;
}

}  // namespace ZORVA
