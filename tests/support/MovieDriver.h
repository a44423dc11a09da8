#pragma once
// The shipped QML movie played through the kit with a stand-in program on
// the other side: it answers the movie's calls the way the front-end does
// (return values at once, callbacks and lists on a later frame), feeds the
// movie keys, steps its clock and keeps frames as PNG. Header only: only
// front-end test programs and benchmarks link the kit.
//
//   MovieDriver movie;
//   ASSERT_TRUE(movie.Start());
//   ASSERT_TRUE(movie.WaitForScreen(10001));   // first boot, not signed in
//   movie.Keys("E");                           // Enter: Sign in
//   ASSERT_TRUE(movie.Choose("Settings"));     // the entry titled so, by arrows, then Enter
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "frontend/common/DataFile.h"
#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/kit/KitRenderer.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/QmlMovie.h"
#include "frontend/kit/UiValue.h"
#include "support/KitProgram.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {

// The kit's key codes (virtual-key codes) by the letters MovieDriver::Keys takes.
inline unsigned MovieKeyCode(char letter) {
    switch (letter) {
    case 'U': return 0x26;
    case 'D': return 0x28;
    case 'L': return 0x25;
    case 'R': return 0x27;
    case 'E': return 0x0D;  // Enter
    case 'B': return 0x1B;  // Escape: Back
    case 'K': return 0x08;  // Backspace: Back too
    case 'H': return 0x24;  // Home
    case 'P': return 0x21;  // Page Up (Prior)
    case 'N': return 0x22;  // Page Down (Next)
    case 'Z': return 0x23;  // End
    default: return 0;
    }
}


// ---- the stage as a person sees it ---------------------------------------------
// Every item under `item`, parents before their children.
inline void ForEachItem(QQuickItem* item, const std::function<void(QQuickItem*)>& visit) {
    if (!item) return;
    visit(item);
    for (QQuickItem* child : item->childItems()) ForEachItem(child, visit);
}
// An item's box in stage units (the root's own coordinates: 1280x720 at any
// window size, since the player scales the root).
inline QRectF StageRect(QQuickItem* item, QQuickItem* root) {
    return item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
}
// The part of a box that clipping ancestors (lists, grids) let show.
inline QRectF ClippedRect(QQuickItem* item, const QRectF& box, QQuickItem* root) {
    QRectF visible = box;
    for (QQuickItem* up = item->parentItem(); up && up != root; up = up->parentItem())
        if (up->clip()) visible = visible.intersected(StageRect(up, root));
    return visible;
}
inline double EffectiveOpacity(QQuickItem* item) {
    double opacity = 1.0;
    for (QQuickItem* up = item; up; up = up->parentItem()) opacity *= up->opacity();
    return opacity;
}
// Drawn now: visible, not faded out, and not clipped away entirely.
inline bool Showing(QQuickItem* item, QQuickItem* root) {
    if (!item->isVisible() || EffectiveOpacity(item) < 0.02) return false;
    const QRectF visible = ClippedRect(item, StageRect(item, root), root);
    return visible.width() > 0.5 && visible.height() > 0.5;
}
inline bool IsText(QQuickItem* item) { return item->inherits("QQuickText"); }
inline bool IsItemView(QQuickItem* item) { return item && item->inherits("QQuickItemView"); }
inline std::string TextOf(QQuickItem* item) { return item->property("text").toString().toStdString(); }
// The view an item is a delegate of (its parent is the view's content item).
inline QQuickItem* ViewOfDelegate(QQuickItem* item) {
    QQuickItem* content = item ? item->parentItem() : nullptr;
    QQuickItem* view = content ? content->parentItem() : nullptr;
    if (!IsItemView(view) || view->property("contentItem").value<QQuickItem*>() != content) return nullptr;
    return view;
}
inline QQuickItem* CurrentItemOf(QQuickItem* view) { return view->property("currentItem").value<QQuickItem*>(); }

struct MovieCall {
    std::string name;
    std::vector<UiValue> args;
    // The argument kinds as the command table names them.
    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const UiValue& arg : args) kinds.push_back(arg.IsString() ? "STRING" : UiTypeName(arg.GetType()));
        return kinds;
    }
};

// A MediaFile for the stand-in library.
struct StandInItem {
    std::string type;  // "Music", "Movies", "TV Shows", "Photos"
    int id = 0;
    std::string title;
    std::map<std::string, UiValue> members;   // of the MediaFile
    std::map<std::string, UiValue> metadata;  // of its MediaFileMetadata
};

// Focus by text on any played movie: "focus the entry titled X". The entry
// is the row or tile of a list or grid whose text reads X, or the nearest
// item around the text that takes the focus; it is reached by arrow keys
// (`press` presses one of U D L R and lets the movie take it), each toward
// the entry, the next arrow when one moved nothing.
class StageFocus {
public:
    StageFocus(std::function<QQuickItem*()> root, std::function<void(char)> press)
        : root_(std::move(root)), press_(std::move(press)) {}
    QQuickItem* Root() const { return root_(); }
    // The visible text on the stage that reads exactly `text`; of several,
    // the last that belongs to an entry (a heading may read like a button).
    QQuickItem* FindText(const std::string& text) const {
        QQuickItem* found = nullptr;
        QQuickItem* root = Root();
        ForEachItem(root, [&](QQuickItem* item) {
            if (!IsText(item) || TextOf(item) != text || !Showing(item, root)) return;
            if (!found || EntryOf(item).item || !EntryOf(found).item) found = item;
        });
        if (found) return found;
        // A row or tile the view has made but scrolled out of sight.
        ForEachItem(root, [&](QQuickItem* item) {
            if (IsText(item) && TextOf(item) == text && item->isVisible() && EntryOf(item).view) found = item;
        });
        return found;
    }
    // The entry a text belongs to: a row or tile of a list or grid (with its
    // view), else the nearest item that takes the focus itself.
    struct Entry {
        QQuickItem* item = nullptr;
        QQuickItem* view = nullptr;
    };
    Entry EntryOf(QQuickItem* text) const {
        for (QQuickItem* up = text; up && up != Root(); up = up->parentItem()) {
            if (QQuickItem* view = ViewOfDelegate(up)) return {up, view};
            if (up->activeFocusOnTab()) return {up, nullptr};
        }
        return {};
    }
    bool HasFocus(const Entry& entry) const {
        if (entry.view) return entry.view->hasActiveFocus() && CurrentItemOf(entry.view) == entry.item;
        return entry.item && entry.item->hasActiveFocus();
    }
    // What has the keys: the current row or tile of a focused view, else the item.
    QQuickItem* FocusedEntry() const {
        QQuickItem* root = Root();
        QQuickItem* item = root && root->window() ? root->window()->activeFocusItem() : nullptr;
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (IsItemView(up) && CurrentItemOf(up)) return CurrentItemOf(up);
        return item;
    }
    // Focuses the visible entry whose text is `text`; where it cannot be
    // reached the reason goes to `problem`.
    bool Focus(const std::string& text, int maxKeys = 60) {
        problem.clear();
        for (int pressed = 0; pressed <= maxKeys; ++pressed) {
            QQuickItem* label = FindText(text);
            if (!label && ScrollFocusedView(text, maxKeys - pressed, pressed)) label = FindText(text);
            if (!label) {
                problem = "no visible entry reads \"" + text + "\"";
                return false;
            }
            const Entry entry = EntryOf(label);
            if (!entry.item) {
                problem = "\"" + text + "\" is no entry that takes the focus";
                return false;
            }
            if (HasFocus(entry)) return true;
            QQuickItem* from = FocusedEntry();
            if (!from) {
                problem = "nothing has the keys";
                return false;
            }
            const QRectF a = StageRect(from, Root()), b = StageRect(entry.item, Root());
            const double dx = b.center().x() - a.center().x(), dy = b.center().y() - a.center().y();
            const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
            const bool sameColumn = b.left() < a.right() && a.left() < b.right();
            const char horizontal = dx < 0 ? 'L' : 'R', vertical = dy < 0 ? 'U' : 'D';
            std::string order;
            if (sameRow) order = {horizontal, vertical};
            else if (sameColumn) order = {vertical, horizontal};
            else if (std::fabs(dy) >= std::fabs(dx)) order = {vertical, horizontal};
            else order = {horizontal, vertical};
            order += {static_cast<char>(vertical == 'U' ? 'D' : 'U'), static_cast<char>(horizontal == 'L' ? 'R' : 'L')};
            bool moved = false;
            for (char key : order) {
                const std::string before = FocusState();
                press_(key);
                ++pressed;
                if (FocusState() != before) {
                    moved = true;
                    break;
                }
            }
            if (!moved) {
                problem = "no arrow moves the focus toward \"" + text + "\"";
                return false;
            }
        }
        problem = "\"" + text + "\" not reached in " + std::to_string(maxKeys) + " keys";
        return false;
    }
    std::string problem;

private:
    // Walks the focused list or grid on, then back, until a row reading
    // `text` exists (a long list makes only the rows near the view).
    bool ScrollFocusedView(const std::string& text, int keys, int& pressed) {
        QQuickItem* root = Root();
        QQuickItem* view = root && root->window() ? root->window()->activeFocusItem() : nullptr;
        while (view && !IsItemView(view)) view = view->parentItem();
        if (!view) return false;
        const bool across = view->property("orientation").toInt() == 1 && view->inherits("QQuickListView");
        for (char key : across ? std::string("RL") : std::string("DU")) {
            for (; keys > 0; --keys) {
                const std::string before = FocusState();
                press_(key);
                ++pressed;
                if (FindText(text)) return true;
                if (FocusState() == before) break;
            }
        }
        return false;
    }
    std::string FocusState() const {
        QQuickItem* root = Root();
        QQuickItem* item = root && root->window() ? root->window()->activeFocusItem() : nullptr;
        QQuickItem* entry = FocusedEntry();
        std::ostringstream state;
        state << item << "/" << entry;
        if (entry) {
            const QRectF box = StageRect(entry, root);
            state << "/" << std::lround(box.x()) << "," << std::lround(box.y());
        }
        return state.str();
    }

    std::function<QQuickItem*()> root_;
    std::function<void(char)> press_;
};

class MovieDriver : public ExternalInterface {
public:
    using Answer = std::function<void(const std::vector<UiValue>& args)>;
    using Library = std::function<std::vector<StandInItem>(const UiValue& request)>;

    MovieDriver() { InstallAnswers(); }
    ~MovieDriver() override { Stop(); }

    // Loads the packed movie and lets its first frames run.
    bool Start(int width = 1280, int height = 720) {
        loader.SetLog(log);
        loader.SetRecorder(recorder);
        loader.SetExternalInterface(this);
        loader.SetRenderer(renderer);
        auto definition = loader.CreateMovie(ResolveFrontendDataFile("ZOrva.gfx"), 0);
        if (!definition) return false;
        view = definition->CreateInstance();
        if (!view || !Qml()) return false;
        view->SetViewport(width, height, 0, 0, width, height);
        // As the UI host does: the stage is drawn over the background video.
        view->SetBackgroundAlpha(0.0f);
        Step(0);
        return true;
    }
    void Stop() {
        pending.clear();
        view.reset();
    }
    QmlMovieView* Qml() const { return dynamic_cast<QmlMovieView*>(view.get()); }

    // ---- the program's side ----------------------------------------------------
    void Callback(MovieView*, const std::string& method, const UiValue* args, unsigned argCount) override {
        calls.push_back({method, std::vector<UiValue>(args, args + argCount)});
        auto it = answers.find(method);
        if (it != answers.end()) it->second(calls.back().args);
    }
    void Return(const UiValue& value) { view->SetExternalReturn(value); }
    // Runs on the next frame, as the program's managers answer.
    void Later(std::function<void()> action) { pending.push_back(std::move(action)); }

    UiValue Make(const std::string& className) {
        UiValue out;
        view->CreateObject(&out, className, nullptr, 0);
        return out;
    }
    UiValue File(const StandInItem& item) {
        UiValue file = Make("com.zorva.model.MediaFile");
        UiValue meta = Make("com.zorva.model.MediaFileMetadata");
        file.SetMember("type", UiValue::String(item.type));
        file.SetMember("id", UiValue::String(std::to_string(item.id)));
        file.SetMember("title", UiValue::String(item.title));
        for (const auto& member : item.members) file.SetMember(member.first, member.second);
        for (const auto& member : item.metadata) meta.SetMember(member.first, member.second);
        file.SetMember("metaData", meta);
        return file;
    }
    UiValue Collection(const std::vector<StandInItem>& items, const std::string& className = "com.zorva.model.MediaCollection") {
        UiValue list = Make(className);
        for (const StandInItem& item : items) list.PushBack(File(item));
        return list;
    }
    UiValue Variable(const std::string& name) {
        UiValue out;
        view->GetVariable(name, &out);
        return out;
    }
    std::string Text(const std::string& name) {
        const UiValue value = Variable(name);
        return value.IsString() ? value.GetString() : "<" + std::string(UiTypeName(value.GetType())) + ">";
    }
    bool Invoke(UiValue target, const std::string& name, std::vector<UiValue> args = {}, UiValue* result = nullptr) {
        return target.Invoke(name, result, args.data(), static_cast<unsigned>(args.size()));
    }

    // ---- time, keys, frames --------------------------------------------------
    void Step(double seconds = 1.0 / 30) {
        view->Advance(static_cast<float>(seconds));
        std::vector<std::function<void()>> due;
        due.swap(pending);
        for (auto& action : due) action();
    }
    // Movie time passing at 30 frames a second.
    void Seconds(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 30); ++i) Step();
    }
    void Settle(int frames = 6) {
        for (int i = 0; i < frames; ++i) Step();
    }
    // Frames (about 30 a second, also in wall-clock time: QML timers may
    // follow either clock) until `done` holds; false after `limit`.
    bool WaitForTime(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Frames until `done` holds; false after `frames` frames.
    bool WaitFor(const std::function<bool()>& done, int frames = 600) {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            Step();
        }
        return done();
    }
    // A key pressed and released, nothing more (no frame).
    void Press(unsigned code, unsigned modifiers = 0) {
        KitEvent event;
        event.type = KitEvent::KeyDown;
        event.keyCode = code;
        event.modifiers = modifiers;
        view->HandleEvent(event);
        event.type = KitEvent::KeyUp;
        view->HandleEvent(event);
    }
    // A key, then a few frames.
    void Key(unsigned code, unsigned modifiers = 0) {
        Press(code, modifiers);
        Settle(3);
    }
    // The program's error screen with its buttons, as DisplayErrorScreen shows it.
    bool ShowErrorScreen(const std::string& text, const std::vector<std::pair<std::string, int>>& buttons,
                         bool markShown = false) {
        UiValue labels, ids;
        view->CreateArray(&labels);
        view->CreateArray(&ids);
        for (const auto& button : buttons) {
            labels.PushBack(UiValue::String(button.first));
            ids.PushBack(UiValue::Number(button.second));
        }
        std::vector<UiValue> args = {UiValue::String(text), UiValue::Bool(markShown), labels, ids, UiValue::Bool(false)};
        const bool shown = view->Invoke("DisplayErrorScreen", nullptr, args.data(), 5);
        Settle();
        return shown;
    }
    // The error screen shown from inside a call of the movie (no frame), as
    // the program shows one while it handles that call.
    bool ShowErrorScreenNow(const std::string& text, const std::vector<std::pair<std::string, int>>& buttons) {
        UiValue labels, ids;
        view->CreateArray(&labels);
        view->CreateArray(&ids);
        for (const auto& button : buttons) {
            labels.PushBack(UiValue::String(button.first));
            ids.PushBack(UiValue::Number(button.second));
        }
        std::vector<UiValue> args = {UiValue::String(text), UiValue::Bool(false), labels, ids, UiValue::Bool(false)};
        return view->Invoke("DisplayErrorScreen", nullptr, args.data(), 5);
    }
    // Space-separated letters (U D L R E B K H P N Z), each a key press.
    void Keys(const std::string& path) {
        for (char letter : path) {
            if (letter == ' ') continue;
            Key(MovieKeyCode(letter));
        }
    }
    // Text as the keyboard's characters.
    void Type(const std::string& text) {
        for (unsigned char c : text) {
            KitEvent event;
            event.type = KitEvent::Char;
            event.wcharCode = c;
            view->HandleEvent(event);
        }
        Settle(2);
    }
    void Click(float x, float y) {
        KitEvent event;
        event.x = x;
        event.y = y;
        for (int type : {KitEvent::MouseMove, KitEvent::MouseDown, KitEvent::MouseUp}) {
            event.type = type;
            view->HandleEvent(event);
        }
        Settle(3);
    }
    // The frame as drawn now, kept as build/<tree>/frames/<name>.png.
    QImage Frame(const std::string& name = "") {
        const QImage frame = Qml()->RenderFrame().copy();
        if (!name.empty()) {
            const std::string dir = BinaryDir() + "/frames";
            std::filesystem::create_directories(dir);
            frame.save(QString::fromStdString(dir + "/" + name + ".png"));
        }
        return frame;
    }


    // ---- focus by text ------------------------------------------------------------
    QQuickItem* Root() const { return Qml() ? Qml()->RootItem() : nullptr; }
    QQuickItem* FindText(const std::string& text) const { return focus.FindText(text); }
    StageFocus::Entry EntryOf(QQuickItem* text) const { return focus.EntryOf(text); }
    QQuickItem* FocusedEntry() const { return focus.FocusedEntry(); }
    // The entry titled `text` focused by arrow keys; why not in `focusProblem`.
    bool Focus(const std::string& text, int maxKeys = 60) {
        const bool reached = focus.Focus(text, maxKeys);
        focusProblem = focus.problem;
        return reached;
    }
    // Focuses the entry titled `text`, then Enter.
    bool Choose(const std::string& text) {
        if (!Focus(text)) return false;
        Keys("E");
        return true;
    }
    std::string focusProblem;
    StageFocus focus{[this] { return Root(); }, [this](char key) { Key(MovieKeyCode(key)); }};

    // ---- what the movie did ---------------------------------------------------
    std::vector<MovieCall> Calls(const std::string& name) const {
        std::vector<MovieCall> out;
        for (const MovieCall& call : calls)
            if (call.name == name) out.push_back(call);
        return out;
    }
    bool Called(const std::string& name) const { return !Calls(name).empty(); }
    std::vector<int> Screens() const {
        std::vector<int> out;
        for (const MovieCall& call : Calls("OnEnterScreen"))
            out.push_back(call.args.empty() ? -2 : static_cast<int>(call.args[0].GetNumber()));
        return out;
    }
    int Screen() const {
        const std::vector<int> screens = Screens();
        return screens.empty() ? -2 : screens.back();
    }
    bool WaitForScreen(int id, int frames = 600) {
        return WaitFor([&] { return Screen() == id; }, frames);
    }

    // ---- the stand-in program's state -----------------------------------------
    // The movie's data home (its picture caches, the media server's port).
    TempAppData appData;
    bool signedIn = false;
    bool hasFolders = true;
    bool facebookConnected = false;
    bool signInSkipped = false;   // "Continue without signing in" remembered
    bool serviceDown = false;     // the online service does not answer a sign-in
    bool holdSignIn = false;      // a sign-in's answer waits in heldSignIn
    std::function<void()> heldSignIn;
    bool changesAccepted = true;  // the program's answer to artwork and details changes
    std::string user = "dora";
    std::string password = "Corr3ct-Horse";
    std::vector<std::pair<std::string, std::string>> profiles = {{"1", "Anna"}, {"2", "Ben"}};
    // Profile id -> the picture address the account service gives it.
    std::map<std::string, std::string> profileImages;
    std::vector<std::string> folders = {"/srv/media/music"};
    std::string pickedFolder = "/srv/media/new";
    std::vector<int> playlistIds = {3};
    Library library = [](const UiValue&) { return std::vector<StandInItem>(); };
    // How long a media request waits for its answer.
    int mediaDelayFrames = 1;

    std::map<std::string, Answer> answers;
    std::vector<MovieCall> calls;
    std::vector<std::function<void()>> pending;

    MovieLoader loader;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::shared_ptr<CallRecorder> recorder = std::make_shared<CallRecorder>();
    std::shared_ptr<NullKitRenderer> renderer = std::make_shared<NullKitRenderer>();
    std::unique_ptr<MovieView> view;

private:
    static UiValue B(bool value) { return UiValue::Bool(value); }
    static UiValue S(const std::string& text) { return UiValue::String(text); }
    static UiValue N(double number) { return UiValue::Number(number); }

    // The invoker's "SignInFinished", as the program calls it.
    void FinishSignIn(bool signedInNow, bool refused) {
        std::vector<UiValue> args = {B(signedInNow), B(refused)};
        view->Invoke("SignInFinished", nullptr, args.data(), 2);
    }

    void After(int frames, std::function<void()> action) {
        if (frames <= 0) {
            Later(std::move(action));
            return;
        }
        Later([this, frames, action] { After(frames - 1, action); });
    }

    void InstallAnswers() {
        answers["IsZORVAMain"] = [this](const std::vector<UiValue>&) { Return(B(true)); };
        answers["IsLoggedIn"] = [this](const std::vector<UiValue>&) { Return(B(signedIn)); };
        answers["HasWatchFolders"] = [this](const std::vector<UiValue>&) { Return(B(hasFolders && !folders.empty())); };
        answers["OnEnterScreen"] = [this](const std::vector<UiValue>& args) {
            if (args.empty() || args[0].GetNumber() != 0 || Screens().size() != 1) return;
            // The start screen: the server is found, the stored account tried,
            // the second stage run, then the movie hears that all is ready.
            Later([this] {
                UiValue model = Variable("model");
                model.SetMember("isSignedIn", B(signedIn));
                UiValue screen;
                if (Invoke(model, "getCurrentScreen", {}, &screen)) Invoke(screen, "onZorvaReady");
            });
        };
        answers["OnContinueWithoutSignIn"] = [this](const std::vector<UiValue>&) {
            signInSkipped = true;
            Return(B(true));
        };
        answers["IsSignInSkipped"] = [this](const std::vector<UiValue>&) { Return(B(signInSkipped)); };
        answers["OnRequestSignIn"] = [this](const std::vector<UiValue>& args) {
            // As the program does: the call returns at once, the answer
            // comes on a later frame (or when a held sign-in is let go).
            Return(B(true));
            const bool right = args.size() == 2 && args[0].GetString() == user && args[1].GetString() == password;
            auto finish = [this, right] {
                if (serviceDown) {
                    // The box says the service did not answer.
                    ShowErrorScreenNow("The online service did not answer.", {{"Close", 0}});
                    FinishSignIn(false, false);
                    return;
                }
                signedIn = right;
                if (signedIn) signInSkipped = false;
                Variable("model").SetMember("isSignedIn", B(signedIn));
                FinishSignIn(signedIn, !signedIn);
            };
            if (holdSignIn) {
                heldSignIn = finish;
                return;
            }
            Later(finish);
        };
        answers["CheckAdminPassword"] = [this](const std::vector<UiValue>& args) {
            const bool right = !args.empty() && args[0].GetString() == password;
            if (right) signedIn = false;
            Return(B(right));
        };
        answers["OnRequestProfiles"] = [this](const std::vector<UiValue>& args) {
            UiValue list;
            view->CreateArray(&list);
            for (const auto& profile : profiles) {
                UiValue object = Make("com.zorva.model.Profile");
                object.SetMember("id", S(profile.first));
                object.SetMember("name", S(profile.second));
                const auto image = profileImages.find(profile.first);
                object.SetMember("image", S(image != profileImages.end() ? image->second : ""));
                object.SetMember("facebookConnected", B(facebookConnected));
                list.PushBack(object);
            }
            Invoke(Variable("model"), "setProfiles", {list});
            if (!args.empty()) Invoke(args[0], "addProfilesFromZService");
            Return(B(true));
        };
        answers["OnCreateProfile"] = [this](const std::vector<UiValue>& args) {
            profiles.push_back({"7", args.empty() ? "" : args[0].GetString()});
            Return(S("7"));
        };
        answers["GetMedia"] = [this](const std::vector<UiValue>& args) {
            Return(B(true));
            if (args.size() != 2) return;
            UiValue callback = args[0], request = args[1];
            After(mediaDelayFrames, [this, callback, request]() mutable {
                Invoke(callback, "addMediaFromZService", {Collection(library(request))});
            });
        };
        answers["OnGetTVEpisodes"] = [this](const std::vector<UiValue>& args) {
            Return(B(true));
            if (args.empty()) return;
            UiValue callback = args[0];
            Later([this, callback]() mutable {
                StandInItem episode{"TV Shows", 9101, "Pilot", {{"numSeason", N(1)}, {"numEpisode", N(1)}}, {}};
                Invoke(callback, "addMediaFromZService", {Collection({episode})});
            });
        };
        answers["PlayMedia"] = [this](const std::vector<UiValue>& args) {
            if (args.size() != 2) return;
            const double start = std::atof(args[1].GetString().c_str());
            Later([this, start] {
                UiValue player = Variable("player");
                Invoke(player, "showSpinner");
                Invoke(player, "changeMedia", {N(start)});
                Invoke(player, "hideSpinner");
                Invoke(player, "updatePlayHead", {N(500), N(61000)});
                Invoke(Variable("model"), "SetMediaPlaying", {B(true)});
            });
        };
        answers["GetPlaylists"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            UiValue list = Make("com.zorva.model.Collection");
            for (int id : playlistIds) {
                UiValue playlist = Make("com.zorva.model.MediaPlaylist");
                playlist.SetMember("title", S("Sunday " + std::to_string(id)));
                playlist.SetMember("id", S(std::to_string(id)));
                list.PushBack(playlist);
            }
            Invoke(args[0], "addPlaylistsFromZService", {list});
        };
        answers["GetPlaylist"] = [this](const std::vector<UiValue>& args) {
            if (args.size() != 2) return;
            UiValue playlist = Make("com.zorva.model.MediaPlaylist");
            playlist.SetMember("title", S("Sunday"));
            playlist.SetMember("id", args[1]);
            for (int i = 1; i <= 3; ++i) playlist.PushBack(File({"Music", 4000 + i, "Song " + std::to_string(i), {}, {}}));
            Invoke(args[0], "addPlaylistDetailsFromZService", {playlist, B(false)});
        };
        answers["OnGetAllWatchFolders"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            UiValue list = Make("com.zorva.model.Collection");
            for (const std::string& path : folders) {
                UiValue folder = Make("com.zorva.model.WatchFolder");
                folder.SetMember("path", S(path));
                folder.SetMember("status", S("ready"));
                list.PushBack(folder);
            }
            Invoke(args[0], "onRequestWatchFoldersSuccess", {list});
        };
        answers["OnAddWatchFolder"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            folders.push_back(pickedFolder);
            Invoke(args[0], "onAddWatchFolder", {S(pickedFolder)});
        };
        answers["OnDeleteWatchFolder"] = [this](const std::vector<UiValue>& args) {
            for (auto it = folders.begin(); it != folders.end(); ++it) {
                if (!args.empty() && *it == args[0].GetString()) {
                    folders.erase(it);
                    break;
                }
            }
            Return(B(true));
        };
        answers["OnGetMediaStatus"] = [this](const std::vector<UiValue>&) {
            UiValue model = Variable("model");
            model.SetMember("mediaFileRecognised", N(12));
            model.SetMember("mediaFilePending", N(0));
            model.SetMember("mediaFileUnknown", N(1));
            model.SetMember("mediaFileDownloads", N(0));
            Return(B(true));
        };
        answers["GetSystemSettings"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            UiValue settings = Make("com.zorva.model.SystemSettings");
            settings.SetMember("startOnLogin", B(false));
            settings.SetMember("startFullScreen", B(true));
            settings.SetMember("showBackgroundVideo", B(true));
            Invoke(args[0], "onGetSystemSettings", {settings});
        };
        answers["OnGetProfileSetting"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            UiValue settings = Make("com.zorva.model.ProfileSettings");
            settings.SetMember("updateOnRate", B(true));
            settings.SetMember("autoCheckIn", B(false));
            settings.SetMember("alertWhileWatching", B(true));
            Invoke(args[0], "onGetProfileSettingsSuccess", {settings});
            Return(B(true));
        };
        answers["OnEditProfileScreenInit"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            Invoke(args[0], "OnNotifyFacebookConnected", {B(facebookConnected)});
            Invoke(args[0], "onReceiveFacebookProfilePicture", {S("")});
        };
        answers["OnDeleteProfile"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            // As the program does: the answer comes on a later frame.
            UiValue screen = args[0];
            Later([this, screen] { Invoke(screen, "OnDeleteProfileSuccess", {B(false)}); });
        };
        answers["OnGetArtwork"] = [this](const std::vector<UiValue>& args) {
            if (args.size() != 2) return;
            for (const char* member : {"thumbImageAlternatives", "largeImageAlternatives"}) {
                UiValue list = Make("com.zorva.model.Collection");
                for (int i = 0; i < 2; ++i) {
                    UiValue image = Make("com.zorva.model.ImageHolder");
                    image.SetMember("id", N(i));
                    image.SetMember("url", S(""));
                    list.PushBack(image);
                }
                UiValue result = args[1];
                result.SetMember(member, list);
            }
        };
        answers["OnRequestFacebookStatus"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            UiValue item = Make("com.zorva.model.SocialFeedItem");
            item.SetMember("comment", S("Watching films"));
            Invoke(args[0], "OnGetFacebookStatus", {item});
        };
        answers["OnGetSocialFeed"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            UiValue list = Make("com.zorva.model.Collection");
            UiValue post = Make("com.zorva.model.SocialFeedItem");
            post.SetMember("comment", S("Great film last night"));
            post.SetMember("name", S("Frida"));
            post.SetMember("parent_id", S("11_22"));
            post.SetMember("id", S("11"));
            post.SetMember("feedType", N(0));
            post.SetMember("canReply", B(true));
            list.PushBack(post);
            Invoke(args[0], "OnUpdateSocialFeed", {list});
            Return(B(true));
        };
        answers["OnGetRecentPostedMedia"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            Invoke(args[0], "onGetRecentPlayMedia", {File({"Movies", 5001, "Harbour Lights", {}, {}})});
        };
        answers["OnFacebookCheckinClicked"] = [this](const std::vector<UiValue>& args) {
            if (!args.empty()) Invoke(args[0], "onShowMessage", {S("You Checked In")});
        };
        answers["OnFacebookLikeClicked"] = [this](const std::vector<UiValue>& args) {
            if (!args.empty()) Invoke(args[0], "onShowMessage", {S("You Liked This")});
        };
        answers["OnFacebookShareClicked"] = [this](const std::vector<UiValue>& args) {
            if (args.empty()) return;
            UiValue post = Make("com.zorva.model.SocialFeedItem");
            post.SetMember("comment", S("Just checked in"));
            post.SetMember("parent_id", S("11_33"));
            post.SetMember("id", S("11_33"));
            Invoke(args[0], "onCommentClickSuccess", {post});
        };
        answers["OnMediaChanged"] = [this](const std::vector<UiValue>&) { Return(B(changesAccepted)); };
        answers["OnChooseMediaMeta"] = [this](const std::vector<UiValue>&) { Return(B(changesAccepted)); };
        answers["OnMediaItemDeleted"] = [this](const std::vector<UiValue>&) { Return(B(true)); };
        answers["CheckFileExists"] = [this](const std::vector<UiValue>&) { Return(B(true)); };
        answers["CheckMediaFileLocation"] = [this](const std::vector<UiValue>&) { Return(N(3)); };
        answers["OnFullScreen"] = [this](const std::vector<UiValue>&) { Return(B(true)); };
        answers["OnRestoreScreen"] = [this](const std::vector<UiValue>&) { Return(B(true)); };
        answers["OnPlayListDeleteWhole"] = [this](const std::vector<UiValue>&) { Return(B(true)); };
        answers["OnPlayListSave"] = [this](const std::vector<UiValue>&) { Return(B(true)); };
    }
};

// A small library for the stand-in: albums, their tracks, all tracks, movies,
// TV series and episodes, photo albums and photos, search results.
inline std::vector<StandInItem> SmallLibrary(const UiValue& request) {
    auto member = [&](const UiValue& object, const std::string& name) {
        UiValue value;
        object.GetMember(name, &value);
        return value;
    };
    const std::string type = member(request, "mediaType").IsString() ? member(request, "mediaType").GetString() : "";
    const UiValue parent = member(request, "parentId");
    const std::string parentId = parent.IsString() ? parent.GetString() : "";
    const UiValue filter = member(request, "filter");
    std::string search;
    if (filter.IsObject() && member(filter, "search").IsString()) search = member(filter, "search").GetString();
    for (char& c : search) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto S = [](const std::string& text) { return UiValue::String(text); };
    auto N = [](double number) { return UiValue::Number(number); };
    std::vector<StandInItem> items;
    if (type == "Music") {
        if (!search.empty()) {
            if (search.find("harbour") != std::string::npos)
                items.push_back({"Music", 1101, "Harbour Song", {{"artist", S("Aurora Lane")}}, {}});
        } else if (parentId.empty()) {
            items.push_back({"Music", 101, "Blue Hours", {{"recordType", S("Album")}, {"artist", S("Aurora Lane")}}, {}});
            items.push_back({"Music", 102, "Night Owls", {{"recordType", S("Album")}, {"artist", S("Kettle Drum")}}, {}});
        } else {
            for (int t = 1; t <= 3; ++t)
                items.push_back({"Music", 1100 + t, "Track " + std::to_string(t),
                                 {{"trackNumber", N(t)}, {"artist", S("Aurora Lane")}, {"parentTitle", S("Blue Hours")}},
                                 {{"duration", N(180)}}});
        }
    } else if (type == "Movies") {
        if (!search.empty() && search.find("harbour") == std::string::npos) return items;
        items.push_back({"Movies", 5001, "Harbour Lights", {{"rating", N(0)}, {"filePath", S("/srv/media/films/Harbour Lights.mp4")}},
                         {{"synopsis", S("A ship that never came back.")}, {"yearReleased", N(1999)}}});
        if (search.empty()) items.push_back({"Movies", 5002, "Quiet Hills", {}, {}});
    } else if (type == "TV Shows") {
        if (!search.empty()) {
            if (search.find("coast") != std::string::npos)
                items.push_back({"TV Shows", 7700, "Coastline", {{"recordType", S("Season")}}, {}});
            return items;
        }
        if (parentId.empty()) {
            items.push_back({"TV Shows", 700, "Coastline", {{"recordType", S("Season")}}, {}});
        } else {
            for (int e = 1; e <= 2; ++e)
                items.push_back({"TV Shows", 800 + e, "Episode " + std::to_string(e),
                                 {{"numSeason", N(1)}, {"numEpisode", N(e)}, {"parentTitle", S("Coastline")}}, {}});
        }
    } else if (type == "Photos") {
        if (parentId.empty()) items.push_back({"Photos", 900, "Holiday", {{"recordType", S("Album")}}, {}});
        else items.push_back({"Photos", 901, "Beach", {{"largeImage", S("/srv/photos/beach.jpg")}}, {}});
    }
    return items;
}

}  // namespace test
}  // namespace ZORVA
