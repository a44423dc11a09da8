/*
 * Keeps the window's size and full-screen state and routes its input, leaving the system calls to
 * the Platform methods of the derived class. Create picks the first size; after that current_ is
 * the size the renderer is told to draw at and saved_ the rectangle full screen returns to. Events
 * enter through HandleSdlEvent: state changes reach OnMaximized and OnRestored, mostly by way of
 * FollowPlatformState, a user's resize takes the 16:9 correction, and input goes to the key focus,
 * the host or the UI. OnMaximized and OnRestored ignore calls while active_ or shown_ is off.
 */
#include "frontend/window/WindowCommon.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "Logger.h"
#include "frontend/common/ApplicationConfig.h"
#include "frontend/common/FrontEndContext.h"
#include "frontend/common/KeyFocus.h"
#include "frontend/common/UIScriptInterface.h"
#include "frontend/common/UserData.h"
#include "frontend/common/UserInterface.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/render/Renderer.h"
#include "frontend/window/KeyMap.h"
#include "platform/ChildProcess.h"

namespace ZORVA {

namespace {

// Guards g_dialogProgram, which is shared by all windows and may be replaced while another thread
// opens the dialog.
std::mutex g_dialogMutex;
std::string g_dialogProgram = "/usr/bin/zenity";

UserInterface* CurrentUI() {
    FrontEndContext* context = FrontEndContext::Instance();
    return context ? context->GetUI() : nullptr;
}

UIScriptInterface* CurrentScript() {
    UserInterface* ui = CurrentUI();
    return ui ? ui->GetScriptInterface() : nullptr;
}

// Decodes one UTF-8 code point; advances `i`.
uint32_t NextCodePoint(const char* text, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c < 0x80) return c;
    // The lead byte gives the number of continuation bytes, and the mask drops its length bits. E2
    // 82 AC has two: E2 leaves 2, then 0x82, then 0x20AC. A stray continuation byte counts as a
    // lead with none.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = c & (0x3F >> extra);
    // A sequence cut short ends at the first byte that does not continue it. The terminating zero
    // is such a byte, so `i` never runs past the end as long as the caller does not start on the
    // terminator.
    while (extra-- > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return cp;
}

}  // namespace

WindowCommon::WindowCommon() = default;
WindowCommon::~WindowCommon() = default;

void WindowCommon::SetFolderDialogProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    g_dialogProgram = program;
}

bool WindowCommon::Create(ApplicationConfig& config) {
    config_ = &config;
    int screenWidth = 0, screenHeight = 0;
    ScreenSize(screenWidth, screenHeight);
    // At least 640 wide, but never wider than a known screen: 1920 asked on a 1280 screen gives
    // 1280x720. A screen width of 0 means unknown and sets no limit.
    int width = std::max(config.InitialWidth, 640);
    if (screenWidth > 0) width = std::min(width, screenWidth);
    const int height = width * 9 / 16;
    fullScreen_ = config.AlwaysFullscreen || config.FullScreen;
    fullScreenRequested_ = fullScreen_;
    // saved_ keeps the framed size even when the window starts in full screen, so the first
    // ToggleFullScreen has a size to go back to.
    current_ = saved_ = Rect{0, 0, width, height};
    if (fullScreen_ && screenWidth > 0 && screenHeight > 0) {
        current_.width = screenWidth;
        current_.height = screenHeight;
    }
    closeRequested_ = false;
    return PlatformCreate(current_, fullScreen_);
}

void WindowCommon::Show() {
    PlatformShow();
    active_ = true;
    shown_ = true;
}

void WindowCommon::GetSize(int& width, int& height) {
    width = current_.width;
    height = current_.height;
}

void WindowCommon::ResizeRenderer(int width, int height) {
    Renderer* renderer = renderer_ ? renderer_ : Renderer::Instance();
    if (!renderer) return;
    renderer->Resize(width, height);
    renderer->Invalidate();
}

void WindowCommon::InvalidateRenderer() {
    Renderer* renderer = renderer_ ? renderer_ : Renderer::Instance();
    if (renderer) renderer->Invalidate();
}

void WindowCommon::OnMaximized(int width, int height) {
    // A repeated notice must stop here: with fullScreen_ already set, current_ is the screen's
    // size, and copying it to saved_ would lose the framed one.
    if (!active_ || !shown_ || fullScreen_) return;
    saved_ = current_;
    current_.width = width;
    current_.height = height;
    ResizeRenderer(width, height);
    fullScreen_ = true;
    if (UIScriptInterface* script = CurrentScript()) script->SetRestoreScreenBtnVisible();
}

void WindowCommon::OnRestored(int width, int height) {
    if (!active_ || !shown_ || !fullScreen_) return;
    // Only the size is taken over; x and y stay as they were, which is why ToggleFullScreen puts
    // the whole rectangle back itself.
    current_.width = width;
    current_.height = height;
    ResizeRenderer(width, height);
    fullScreen_ = false;
    if (UIScriptInterface* script = CurrentScript()) script->SetFullScreenBtnVisible();
}

// Compares the platform's answer with fullScreen_ and takes one of three ways: entered, left, or
// same state at a new size. True means the platform answered, even if nothing changed or
// OnMaximized and OnRestored declined, so callers use their own fallback sizes only on false.
bool WindowCommon::FollowPlatformState() {
    int width = 0, height = 0;
    bool full = false;
    if (!PlatformClientState(width, height, full) || width <= 0 || height <= 0) return false;
    if (full && !fullScreen_) {
        OnMaximized(width, height);
    } else if (!full && fullScreen_) {
        OnRestored(width, height);
    } else if (width != current_.width || height != current_.height) {
        current_.width = width;
        current_.height = height;
        ResizeRenderer(width, height);
    }
    return true;
}

void WindowCommon::Close() {
    if (config_) {
        // Stored before the close is posted, so the next start opens in the state the window had
        // here.
        config_->FullScreen = fullScreen_;
        config_->Save("");
    }
    closeRequested_ = true;
    PlatformPostClose();
}

bool WindowCommon::ToggleFullScreen() {
    if (!active_ || !shown_) return false;
    int width = 0, height = 0;
    if (fullScreen_) {
        fullScreenRequested_ = false;
        PlatformSetFullScreen(false, saved_, width, height);
        const Rect windowed = saved_;
        OnRestored(windowed.width, windowed.height);
        current_ = windowed;
    } else {
        fullScreenRequested_ = true;
        const Rect windowed = current_;
        PlatformSetFullScreen(true, windowed, width, height);
        OnMaximized(width, height);
    }
    // The system may have given another size than asked (a panel, a
    // window manager that keeps its own ideas).
    FollowPlatformState();
    return true;
}

void WindowCommon::OnEnterSizeMove() { saved_ = current_; }

// Width wins when both sides changed. From 1280x720, a drag to 1000x720 gives 1000x562 and one to
// 1280x900 gives 1600x900. With both changed, to 1000x700, the height becomes 562 and the width is
// worked out again from that rounded height, giving 999.
void WindowCommon::CorrectAspect(int savedWidth, int savedHeight, int& width, int& height) {
    const int dw = std::abs(savedWidth - width);
    const int dh = std::abs(savedHeight - height);
    if (dw != 0) {
        height = width * 9 / 16;
        if (dh != 0) width = height * 16 / 9;
    } else if (dh != 0) {
        width = height * 16 / 9;
    }
}

void WindowCommon::OnExitSizeMove() {
    // saved_ must hold the size from before the resize, as OnEnterSizeMove left it; the difference
    // tells CorrectAspect which side the user moved.
    if (current_.width == saved_.width && current_.height == saved_.height) return;
    int width = current_.width;
    int height = current_.height;
    CorrectAspect(saved_.width, saved_.height, width, height);
    current_.width = width;
    current_.height = height;
    PlatformSetSize(width, height);
    ResizeRenderer(width, height);
}

bool WindowCommon::BrowseForFolder(std::string& path) {
    std::string program;
    {
        std::lock_guard<std::mutex> lock(g_dialogMutex);
        // Copied so that the lock is not held while the dialog is open, which can last up to the
        // time limit.
        program = g_dialogProgram;
    }
    ChildProcessOptions options;
    // The dialog blocks the window as the system's folder picker would; the
    // user may take a while.
    options.timeLimit = std::chrono::hours(1);
    // False for a dialog that was cancelled, failed or ran out of time, with `answer` left alone.
    // On success the line end printed after the path is cut off.
    auto ask = [&](const std::vector<std::string>& arguments, std::string& answer) {
        const ChildProcessResult result = ChildProcess::Run(program, arguments, options);
        if (result.end != ChildProcessResult::End::Exited || result.exitCode != 0) return false;
        answer = result.output;
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
        return true;
    };
    // A field first: a path typed and Enter choose the folder with the
    // keyboard or a remote's keys alone (the desktop's folder browser wants a
    // mouse to finish). An empty field opens that browser instead.
    std::string chosen;
    if (!ask({"--entry", "--title=Add Watch Folder", "--width=900",
              "--text=Type the full path of the folder, then press Enter.\n"
              "Leave it empty and press Enter to browse for the folder instead.\n"
              "Escape cancels."},
             chosen)) {
        return false;
    }
    if (chosen.empty() && !ask({"--file-selection", "--directory", "--title=Add Watch Folder"}, chosen)) return false;
    // No shell expands the typed path, so the home shorthand is resolved here: with HOME=/home/me,
    // "~/Music" becomes "/home/me/Music". "~other" is not handled, and like a "~" without a usable
    // HOME it fails the absolute path test below.
    if (chosen == "~" || chosen.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (home && home[0] == '/') chosen = std::string(home) + chosen.substr(1);
    }
    if (chosen.empty() || chosen[0] != '/') return false;
    // "/srv/media/" typed is the folder the browser would give as "/srv/media".
    while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
    path = chosen;
    return true;
}

// Input is dropped while there is no UI. The holder lives on the stack, so the pointer passed on
// is good only until HandleEvent returns.
void WindowCommon::SendToUI(KitEvent& event) {
    UserInterface* ui = CurrentUI();
    if (!ui) return;
    SimpleRefDataHolder<KitEvent> holder(event);
    ui->HandleEvent(&holder);
}

void WindowCommon::HandleSdlEvent(const SDL_Event& event) {
    // Gates input only; close, size and visibility events are handled without a running host too.
    // It also implies that host_ is set, which the key branch relies on.
    const bool running = host_ && host_->IsRunning();
    switch (event.type) {
    case SDL_QUIT:
        closeRequested_ = true;
        if (host_) host_->Quit();
        return;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            closeRequested_ = true;
            if (host_) host_->Quit();
            return;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            SetActive(false);
            return;
        case SDL_WINDOWEVENT_SHOWN:
            SetActive(true);
            return;
        case SDL_WINDOWEVENT_RESTORED:
            // Sent after a minimise as well as after a maximise: only the
            // window itself says which.
            SetActive(true);
            // SetActive has to come first, because OnRestored returns at once while the window is
            // inactive.
            if (!FollowPlatformState()) OnRestored(saved_.width, saved_.height);
            return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Full screen and maximised windows get their size from the
            // system, often after the state change was reported.
            if (fullScreen_) FollowPlatformState();
            InvalidateRenderer();
            return;
        case SDL_WINDOWEVENT_EXPOSED:
            // The system lost what the window showed (uncovered, moved on
            // screen): the next frame draws it again.
            InvalidateRenderer();
            return;
        case SDL_WINDOWEVENT_MAXIMIZED: {
            SetActive(true);
            if (FollowPlatformState()) return;
            // The platform could not tell, so the event's own size is used; without one,
            // ScreenSize replaces both values.
            int width = event.window.data1 > 0 ? event.window.data1 : current_.width;
            int height = event.window.data2 > 0 ? event.window.data2 : current_.height;
            if (event.window.data1 <= 0) ScreenSize(width, height);
            OnMaximized(width, height);
            return;
        }
        case SDL_WINDOWEVENT_RESIZED:
            // A user's size change of the framed window: keep it 16:9.
            if (fullScreen_) return;
            // Also ends the round trip of the 16:9 correction: the size set by OnExitSizeMove
            // comes back as an event equal to current_.
            if (event.window.data1 == current_.width && event.window.data2 == current_.height) return;
            OnEnterSizeMove();
            current_.width = event.window.data1;
            current_.height = event.window.data2;
            OnExitSizeMove();
            return;
        default:
            return;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (!running) return;
        const int key = VirtualKeyFromSdl(event.key.keysym);
        const bool down = event.type == SDL_KEYDOWN;
        // A focus holder takes presses and releases alike, and keys without a code are swallowed
        // too, so neither bindings nor the UI see them.
        if (KeyFocus* focus = KeyFocus::Instance(); focus && focus->HasKeyFocus()) {
            if (key != 0) focus->OnKeyMessage(key, down);
            return;
        }
        // Bindings act on release. They are asked before Tab is dropped, so Tab can still be
        // bound.
        if (!down && key != 0) {
            FrontEndContext* context = FrontEndContext::Instance();
            if (context && context->OnKeyUp(key)) return;
        }
        if (key == 9) return;  // Tab never reaches the UI
        host_->OnKey(key, CharacterFromSdl(event.key.keysym), down, KitModifiersFromSdl(event.key.keysym.mod));
        return;
    }
    case SDL_TEXTINPUT: {
        if (!running) return;
        const char* text = event.text.text;
        if (KeyFocus* focus = KeyFocus::Instance(); focus && focus->HasKeyFocus()) {
            for (size_t i = 0; text[i] != '\0';) focus->OnCharacter(NextCodePoint(text, i));
            return;
        }
        // One text event may carry several characters; the UI gets a Char event for each.
        for (size_t i = 0; text[i] != '\0';) {
            KitEvent character;
            character.type = KitEvent::Char;
            character.wcharCode = NextCodePoint(text, i);
            character.keyboardIndex = 0;
            SendToUI(character);
        }
        return;
    }
    case SDL_MOUSEMOTION: {
        // Remembered even while input is dropped, since wheel events are sent on with this last
        // known position.
        mouseX_ = static_cast<float>(event.motion.x);
        mouseY_ = static_cast<float>(event.motion.y);
        if (!running) return;
        KitEvent move;
        move.type = KitEvent::MouseMove;
        move.x = mouseX_;
        move.y = mouseY_;
        SendToUI(move);
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        mouseX_ = static_cast<float>(event.button.x);
        mouseY_ = static_cast<float>(event.button.y);
        if (!running) return;
        unsigned button = 0;
        if (event.button.button == SDL_BUTTON_RIGHT) {
            button = 1;
        } else if (event.button.button == SDL_BUTTON_MIDDLE) {
            button = 2;
        } else if (event.button.button != SDL_BUTTON_LEFT) {
            return;
        }
        KitEvent click;
        click.type = event.type == SDL_MOUSEBUTTONDOWN ? KitEvent::MouseDown : KitEvent::MouseUp;
        click.button = button;
        click.x = mouseX_;
        click.y = mouseY_;
        SendToUI(click);
        return;
    }
    case SDL_MOUSEWHEEL: {
        if (!running || event.wheel.y == 0) return;
        KitEvent wheel;
        wheel.type = KitEvent::MouseWheel;
        wheel.x = mouseX_;
        wheel.y = mouseY_;
        // A flipped wheel reports the opposite sign, so it is turned back before scaling to 120
        // per notch: -2 flipped gives 240.
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        wheel.scrollDelta = static_cast<float>(notches * 120);
        SendToUI(wheel);
        return;
    }
    default:
        return;
    }
}

}  // namespace ZORVA
