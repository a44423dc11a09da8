/*
 * Runs a QML movie without a window on screen and lets the program drive it through the kit's
 * movie interface. A definition registers the movie's resource bundle and creates views; a view
 * owns an engine, an offscreen window and the root item, and keeps the definition alive while it
 * exists. Calls from the program go through ToJs into the engine and answers return through
 * FromJs, which hands out nodes that hold engine values; calls from the movie take the same
 * conversions through the bridge. Nodes, view and engine are tied together by ids and weak
 * references, so the view detaches its nodes before its engine goes. Input and time change the
 * scene, which marks it dirty, and Display draws a fresh frame only then.
 */
#include "frontend/kit/QmlMovie.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QJSValueIterator>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QResource>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <cmath>
#include <fstream>
#include <set>
#include <cctype>
#include <QSGRendererInterface>

#include "frontend/kit/CallRecorder.h"
#include "frontend/kit/KitEvent.h"
#include "frontend/kit/KitRenderer.h"
#include "frontend/kit/QmlImageProvider.h"
#include "frontend/kit/QmlNetworkGuard.h"
#include "frontend/kit/QmlRuntime.h"

namespace ZORVA {

// --- Nodes of the movie's objects -------------------------------------------------------

// A movie object the program holds: the engine keeps its data.
struct QmlNode : UiNode, UiScriptObject {
    // The view's destructor empties this value while the engine still exists, since a node may
    // outlive both.
    QJSValue value;
    QmlMovieView* view = nullptr;  // cleared when the view goes away

    // ToJs, InvokeNode and AppendRecords find their way back from a plain UiNode to this type
    // through the script pointer, so it has to be set from the start.
    QmlNode() { script = this; }

    // Finds inherited members too, because the lookup follows the prototype chain. A node whose
    // view is gone has no members.
    bool HasMember(const std::string& name) override {
        if (view) view->CountCrossing();
        return view && value.hasProperty(view->MemberName(name));
    }
    // A missing member gives false, while a member that exists and holds undefined gives true with
    // an undefined value. A null `out` turns the call into a readability test.
    bool GetMember(const std::string& name, UiValue* out) override {
        if (!view) return false;
        view->CountCrossing();
        const QString& key = view->MemberName(name);
        if (!value.hasProperty(key)) return false;
        const QJSValue member = value.property(key);
        // Takes an error the read left pending in the engine, so that it is not blamed on a later
        // call.
        if (view->CatchError("reading '" + name + "'")) return false;
        if (out) *out = view->FromJs(member);
        return true;
    }
    bool SetMember(const std::string& name, const UiValue& member) override {
        if (!view) return false;
        view->CountCrossing();
        // ToJs passes an object of this movie as the object itself, but copies a value the program
        // built, so later changes to that original do not reach the movie.
        value.setProperty(view->MemberName(name), view->ToJs(member));
        return !view->CatchError("setting '" + name + "'");
    }
    void VisitMembers(const UiMemberVisitor& visitor) override {
        // Display objects and other Qt objects list no members: their
        // properties are the toolkit's.
        if (!view || value.isQObject()) return;
        view->CountCrossing();
        // The members are collected before the first visit because the visitor is program code
        // that may add or remove members, which would disturb a running iterator. The visit
        // therefore shows the object as it was at the start.
        std::vector<std::pair<std::string, QJSValue>> members;
        QJSValueIterator it(value);
        while (it.hasNext()) {
            it.next();
            members.emplace_back(it.name().toStdString(), it.value());
        }
        for (const auto& member : members) {
            // Functions, such as the methods of a movie class, are not data and are left out of
            // the walk.
            if (member.second.isCallable()) continue;
            visitor(member.first, view->FromJs(member.second));
        }
    }
    unsigned GetArraySize() override {
        // Anything that is not an array counts as empty, and GetElement relies on that to refuse
        // an index on other objects.
        return view && value.isArray() ? value.property(QStringLiteral("length")).toUInt() : 0;
    }
    bool GetElement(unsigned index, UiValue* out) override {
        if (!view || index >= GetArraySize()) return false;
        view->CountCrossing();
        if (out) *out = view->FromJs(value.property(index));
        return true;
    }
    bool SetElement(unsigned index, const UiValue& element) override {
        // Unlike GetElement, this sets no upper limit on the index: writing past the end lengthens
        // the array, as in JavaScript, and leaves holes between.
        if (!view || !value.isArray()) return false;
        view->CountCrossing();
        value.setProperty(index, view->ToJs(element));
        return !view->CatchError("setting an element");
    }
    bool PushBack(const UiValue& element) override {
        if (!view || !value.isArray()) return false;
        view->CountCrossing();
        // Writing at the index equal to the length appends: an array of 3 has the indexes 0 to 2,
        // so the element goes to 3 and the length becomes 4.
        value.setProperty(GetArraySize(), view->ToJs(element));
        return !view->CatchError("appending an element");
    }
};

namespace {

// Helpers the view keeps in each engine: construction with a node id, the
// node id kept on the object itself under a symbol of the view's own (not
// enumerable, so the movie and the member walks never see it; a WeakMap would
// do, but Qt 6.4's loses entries across a collection and crashes with many of
// them) and calls by function name.
const char* kHelpers = R"JS(
(function () {
    var key = Symbol("node id");
    function tag(object, id) {
        // An object that takes no new property (frozen) is a new node each time it comes.
        try {
            Object.defineProperty(object, key, { value: id, writable: true, configurable: true, enumerable: false });
        } catch (e) {
        }
    }
    var noArgs = [];
    function isObject(value) {
        return value !== null && (typeof value === "object" || typeof value === "function");
    }
    // A new object of the class; undefined (the error noted) when it gives none.
    function construct(ctor, args, className, errors) {
        try {
            var made = Reflect.construct(ctor, args);
            return isObject(made) ? made : undefined;
        } catch (e) {
            errors.push("creating " + className, String(e));
            return undefined;
        }
    }
    // One record of appendRecords, read from values[at.p] on; a record not
    // appended goes to `failed` as its index and outcome (UiRecordOutcome).
    // Kept apart from the loop so that the engine compiles it after its
    // first few calls.
    function appendRecord(made, Outer, Inner, className, innerClass, innerName, slots, texts, v, at, index,
                          failed, errors) {
        var names = slots.names, flags = slots.flags;
        var p = at.p;
        // Counts and positions stay integers: an index the engine holds as
        // a double is looked up as a text.
        var head = v[p++] | 0;
        var count = head >> 1;
        var outcome = -1;
        var object = construct(Outer, noArgs, className, errors);
        var inner = null;
        if (object === undefined) {
            outcome = -2;
        } else if (head & 1) {
            inner = construct(Inner, noArgs, innerClass, errors);
            if (inner === undefined) outcome = -3;
        }
        for (var m = 0; m < count; ++m) {
            var slot = v[p++];
            var f = flags[slot];
            var value;
            if (f & 12) {
                var n = v[p++] | 0;
                if (f & 4) {
                    value = new Array(n);
                    for (var e = 0; e < n; ++e) value[e] = texts[v[p + e]];
                } else if (outcome === -1) value = construct(slots.classes[slot], v.slice(p, p + n), slots.classNames[slot], errors);
                p += n;
            } else {
                value = (f & 16) ? texts[v[p++]] : v[p++];
            }
            if (outcome !== -1) continue;
            if ((f & 8) && value === undefined) {
                if (f & 2) outcome = m;
                continue;
            }
            // A member the movie throws at is noted and the record goes on,
            // as with a member the program sets on its own.
            try {
                ((f & 1) ? inner : object)[names[slot]] = value;
            } catch (e) {
                errors.push("setting '" + names[slot] + "'", String(e));
            }
        }
        if (outcome === -1 && inner !== null) {
            try {
                object[innerName] = inner;
            } catch (e) {
                errors.push("setting '" + innerName + "'", String(e));
            }
        }
        if (outcome === -1) made.push(object);
        if (outcome !== -1) failed.push(index, outcome);
        at.p = p;
    }
    return {
        make: function (ctor, args, id) {
            var made = Reflect.construct(ctor, args);
            if (made !== null && (typeof made === "object" || typeof made === "function")) tag(made, id);
            return made;
        },
        tag: function (object, id) { tag(object, id); },
        // Records made into objects and appended (MovieView::AppendRecords).
        // The members are described by `slots` (arrays of the same length:
        // names, flags, classes and classNames); the arguments after it hold
        // each record as twice its member count (plus one when it has an
        // inner object), then per member its slot and its value: the value
        // itself, the number of a text (slot flag 16), or a count and that
        // many texts of an array (flag 4) or arguments of a new object of
        // the slot's class (flag 8). Flag 1: set on the inner object; 2:
        // required. The texts come first: their count, then each once.
        appendRecords: function (collection, Outer, Inner, className, innerClass, innerName, slots, textCount,
                                 ...values) {
            var failed = [];
            var errors = [];
            var texts = values.slice(0, textCount);
            var at = { p: textCount | 0 };
            // Appended together: the collection's storage grows once a call.
            var made = [];
            for (var index = 0; at.p < values.length; ++index) {
                appendRecord(made, Outer, Inner, className, innerClass, innerName, slots, texts, values, at,
                             index, failed, errors);
            }
            try {
                Array.prototype.push.apply(collection, made);
            } catch (e) {
                errors.push("appending an element", String(e));
            }
            return { failed: failed, errors: errors };
        },
        id: function (object) {
            var id = object !== null && object !== undefined ? object[key] : undefined;
            return id === undefined ? 0 : id;
        },
        external: function (bridge) {
            return {
                call: function (name) {
                    return bridge.dispatch(String(name), Array.prototype.slice.call(arguments, 1));
                }
            };
        }
    };
})
)JS";

// The kit's virtual-key codes as Qt keys.
int QtKeyOf(unsigned code) {
    // Qt's digit and letter keys follow the ASCII order, so an offset is enough: 'C' is 'A' + 2
    // and becomes Key_A + 2, which is Key_C.
    if (code >= '0' && code <= '9') return Qt::Key_0 + static_cast<int>(code - '0');
    if (code >= 'A' && code <= 'Z') return Qt::Key_A + static_cast<int>(code - 'A');
    // A run of 24 codes for F1 to F24; 0x73 is 3 past the start and becomes F4.
    if (code >= 0x70 && code <= 0x87) return Qt::Key_F1 + static_cast<int>(code - 0x70);
    // The number pad's digits become the same Qt keys as the digits of the main row, so the movie
    // does not tell them apart by key.
    if (code >= 0x60 && code <= 0x69) return Qt::Key_0 + static_cast<int>(code - 0x60);
    switch (code) {
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x0C: return Qt::Key_Clear;
    case 0x0D: return Qt::Key_Return;
    case 0x10: return Qt::Key_Shift;
    case 0x11: return Qt::Key_Control;
    case 0x12: return Qt::Key_Alt;
    case 0x13: return Qt::Key_Pause;
    case 0x14: return Qt::Key_CapsLock;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x29: return Qt::Key_Select;
    case 0x2C: return Qt::Key_Print;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    case 0x2F: return Qt::Key_Help;
    // Two codes share one Qt key here. The reverse mapping is therefore not unique, as with 0x6D
    // and 0xBD, which both give Key_Minus.
    case 0x5B:
    case 0x5C: return Qt::Key_Meta;
    case 0x5D: return Qt::Key_Menu;
    case 0x6A: return Qt::Key_Asterisk;
    case 0x6B: return Qt::Key_Plus;
    case 0x6D: return Qt::Key_Minus;
    case 0x6E: return Qt::Key_Period;
    case 0x6F: return Qt::Key_Slash;
    case 0x90: return Qt::Key_NumLock;
    case 0x91: return Qt::Key_ScrollLock;
    case 0xA6: return Qt::Key_Back;
    case 0xA7: return Qt::Key_Forward;
    case 0xAD: return Qt::Key_VolumeMute;
    case 0xAE: return Qt::Key_VolumeDown;
    case 0xAF: return Qt::Key_VolumeUp;
    case 0xB0: return Qt::Key_MediaNext;
    case 0xB1: return Qt::Key_MediaPrevious;
    case 0xB2: return Qt::Key_MediaStop;
    case 0xB3: return Qt::Key_MediaTogglePlayPause;
    case 0xBA: return Qt::Key_Semicolon;
    case 0xBB: return Qt::Key_Equal;
    case 0xBC: return Qt::Key_Comma;
    case 0xBD: return Qt::Key_Minus;
    case 0xBE: return Qt::Key_Period;
    case 0xBF: return Qt::Key_Slash;
    // SendKey still delivers an event for such a code, and the raw code travels with it as the
    // native key.
    default: return Qt::Key_unknown;
    }
}

// Modifier bits other than these three are dropped.
Qt::KeyboardModifiers QtModifiersOf(unsigned modifiers) {
    Qt::KeyboardModifiers out;
    if (modifiers & KitEvent::ShiftPressed) out |= Qt::ShiftModifier;
    if (modifiers & KitEvent::CtrlPressed) out |= Qt::ControlModifier;
    if (modifiers & KitEvent::AltPressed) out |= Qt::AltModifier;
    return out;
}

// Button 0 and numbers without a case of their own count as the left button.
Qt::MouseButton QtButtonOf(unsigned button) {
    switch (button) {
    case 1: return Qt::RightButton;
    case 2: return Qt::MiddleButton;
    default: return Qt::LeftButton;
    }
}

// Resource roots in use: each loaded bundle gets its own.
std::set<QString>& RootsInUse() {
    // Shared by the definitions of the whole process and created on first use. There is no lock,
    // so loading and destroying definitions belongs on one thread.
    static std::set<QString> roots;
    return roots;
}

}  // namespace

// Looks only at the first four bytes. A file that is missing, unreadable or shorter than that
// makes the read fail and gives false.
bool IsResourceBundle(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string(magic, 4) == "qres";
}

// --- The definition ----------------------------------------------------------------------

std::shared_ptr<QmlMovieDefinition> QmlMovieDefinition::Load(const std::string& path, const MovieLoader& loader,
                                                             unsigned loadFlags, std::string& error) {
    // Qt has to be running before resources are registered. Ensure fills in `error` itself; the
    // later failures each set their own text before returning null.
    if (!QmlRuntime::Ensure(&error)) return nullptr;
    if (!IsResourceBundle(path)) {
        error = "not a resource bundle";
        return nullptr;
    }
    auto definition = std::make_shared<QmlMovieDefinition>();
    // The first movie sits under /zorva-movie; one loaded beside it gets a
    // root of its own.
    QString root = QStringLiteral("/zorva-movie");
    // Takes the lowest free number: with "/zorva-movie" and "/zorva-movie-2" in use the new root
    // is "/zorva-movie-3", and a root given up by a destroyed definition is used again.
    for (int n = 2; RootsInUse().count(root); ++n) root = QStringLiteral("/zorva-movie-%1").arg(n);
    // Qt identifies a registration by file and root together, so both are kept and passed
    // unchanged when it is undone.
    if (!QResource::registerResource(QString::fromStdString(path), root)) {
        error = "the resource bundle cannot be read";
        return nullptr;
    }
    if (!QFile::exists(QStringLiteral(":") + root + QStringLiteral("/main.qml"))) {
        // The registration is undone by hand here, because the definition has no root yet and its
        // destructor would leave the bundle registered.
        QResource::unregisterResource(QString::fromStdString(path), root);
        error = "the bundle has no main.qml";
        return nullptr;
    }
    // From here on the bundle is registered for good, and setting root_ passes the duty of
    // removing it to the destructor.
    RootsInUse().insert(root);
    definition->path_ = path;
    definition->root_ = root;
    // Only a pointer is kept. The loader has to outlive the definition and its views, which use it
    // for logging, recording and drawing.
    definition->loader_ = &loader;
    definition->flags_ = loadFlags;
    // The stage the movie is made for; the root item's size is used once a
    // view runs.
    definition->info_.width = 1280;
    definition->info_.height = 720;
    definition->info_.frameRate = 60;
    return definition;
}

QmlMovieDefinition::~QmlMovieDefinition() {
    // A definition whose Load failed has no root and registered nothing that is left to undo.
    if (root_.isEmpty()) return;
    QResource::unregisterResource(QString::fromStdString(path_), root_);
    // The root becomes free only after its files are unregistered, so a movie loaded next never
    // shares a root with this one.
    RootsInUse().erase(root_);
}

// For the first movie this is "qrc:/zorva-movie/main.qml". Relative addresses inside the movie
// resolve against it and stay under the movie's own root.
QString QmlMovieDefinition::MainUrl() const { return QStringLiteral("qrc:") + root_ + QStringLiteral("/main.qml"); }

// shared_from_this needs the definition to be held by a shared_ptr, as Load returns it. A
// constructor cannot return a failure, so a movie that did not start is noticed afterwards and its
// view is dropped.
std::unique_ptr<MovieView> QmlMovieDefinition::CreateInstance() {
    auto view = std::make_unique<QmlMovieView>(shared_from_this());
    if (!view->Started()) return nullptr;
    return view;
}

// --- The bridge ---------------------------------------------------------------------------

QJSValue QmlExternalBridge::dispatch(const QString& name, const QJSValue& args) {
    // Reached from ExternalInterface.call in the movie: the helper has already turned the name
    // into text and the remaining arguments into a real array.
    return view_->CallExternal(name, args);
}

// --- The view -----------------------------------------------------------------------------

QmlMovieView::QmlMovieView(std::shared_ptr<QmlMovieDefinition> definition)
    : RecordingMovieView(definition->Loader().GetRecorder(), definition->Loader().GetExternalInterface()),
      definition_(std::move(definition)),
      info_(definition_->GetMovieInfo()),
      link_(std::make_shared<UiOwnerLink>()) {
    // The nodes share this link, so clearing its one pointer in the destructor tells the holders
    // of all of them that the view is gone.
    link_->view = this;
    // The clock is held from before the engine exists until after it is destroyed, and clockHeld_
    // pairs this with the release at the end of the destructor.
    QmlRuntime::AcquireClock();
    clockHeld_ = true;

    // With a render control the window is never shown and draws only when asked. The window refers
    // to the control, so it is created after it and destroyed before it.
    control_ = std::make_unique<QQuickRenderControl>();
    window_ = std::make_unique<QQuickWindow>(control_.get());
    window_->setColor(QColor(0, 0, 0, 255));
    window_->resize(info_.width, info_.height);
    engine_ = std::make_unique<QQmlEngine>();
    // The movie's own messages ("console.log") and errors reach our log.
    QObject::connect(engine_.get(), &QQmlEngine::warnings, engine_.get(), [this](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) Log("QML: " + warning.toString().toStdString());
    });
    // The handler above already logs the warnings, and Qt would otherwise print them a second
    // time.
    engine_->setOutputWarningsToStandardError(false);
    // Both guards are in place before the component loads, so the movie's first request already
    // passes through them. The engine keeps plain pointers to them, which is why the destructor
    // releases them after the engine.
    networkGuard_ = std::make_unique<RefusingNetworkFactory>();
    engine_->setNetworkAccessManagerFactory(networkGuard_.get());
    urlGuard_ = std::make_unique<MovieUrlGuard>();
    engine_->addUrlInterceptor(urlGuard_.get());
    // Either signal means the last frame is out of date. They only set the flag, so many changes
    // between two frames cost a single render.
    QObject::connect(control_.get(), &QQuickRenderControl::renderRequested, control_.get(), [this] { dirty_ = true; });
    QObject::connect(control_.get(), &QQuickRenderControl::sceneChanged, control_.get(), [this] { dirty_ = true; });

    // The script evaluates to a function, and calling that gives the object with the helpers. They
    // are looked up once here because they run for nearly every object that crosses over.
    helpers_ = engine_->evaluate(QString::fromUtf8(kHelpers)).call();
    make_ = helpers_.property(QStringLiteral("make"));
    tag_ = helpers_.property(QStringLiteral("tag"));
    idOf_ = helpers_.property(QStringLiteral("id"));
    appendRecords_ = helpers_.property(QStringLiteral("appendRecords"));
    bridge_ = std::make_unique<QmlExternalBridge>(this);
    // An object without a parent would otherwise belong to the JavaScript collector, which could
    // delete the bridge while the unique_ptr still owns it.
    QQmlEngine::setObjectOwnership(bridge_.get(), QQmlEngine::CppOwnership);
    const QJSValue external =
        helpers_.property(QStringLiteral("external")).call(QJSValueList{engine_->newQObject(bridge_.get())});
    // This has to precede the creation of the component, because the movie may call the program
    // while main.qml is still being built.
    engine_->rootContext()->setContextProperty(QStringLiteral("ExternalInterface"), QVariant::fromValue(external));

    // addImageProvider gives the provider to the engine. The plain pointer kept here serves only
    // to close it before the engine is destroyed.
    pictures_ = new QmlImageProvider;
    engine_->addImageProvider(QString::fromLatin1(QmlImageProvider::kName), pictures_);

    // A failure from here on is logged and leaves root_ null. Invoke, GetVariable, HandleEvent and
    // Display check for that, so a view that did not start does nothing.
    component_ = std::make_unique<QQmlComponent>(engine_.get(), QUrl(definition_->MainUrl()));
    if (component_->isError()) {
        for (const QQmlError& error : component_->errors()) Log("QML: " + error.toString().toStdString());
        return;
    }
    QObject* made = component_->create();
    if (!made) {
        for (const QQmlError& error : component_->errors()) Log("QML: " + error.toString().toStdString());
        return;
    }
    root_ = qobject_cast<QQuickItem*>(made);
    // A root that is no visual item, such as a plain QtObject, cannot be placed in the scene.
    // Nothing owns it yet, so it is deleted on the spot.
    if (!root_) {
        Log("The movie's root must be an Item");
        delete made;
        return;
    }
    // The view deletes the root itself. Without this the wrapper made for rootJs_ could hand its
    // lifetime to the collector.
    QQmlEngine::setObjectOwnership(root_, QQmlEngine::CppOwnership);
    // Both sides have to be positive; a root without a size of its own keeps the stage size from
    // the definition.
    if (root_->width() > 0 && root_->height() > 0) {
        info_.width = static_cast<int>(root_->width());
        info_.height = static_cast<int>(root_->height());
    }
    root_->setParentItem(window_->contentItem());
    // Items scale around their centre by default, which would shift the picture. From the top left
    // corner the root stays at 0,0 at whatever scale ApplyViewport sets.
    root_->setTransformOrigin(QQuickItem::TopLeft);
    rootJs_ = engine_->newQObject(root_);
    ApplyViewport();
    // The window counts as focused, so key events reach the root's focus
    // chain.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(window_.get(), &focusIn);
    // An item the movie gave the focus itself keeps it. Only when nothing holds it, or just the
    // window's content item, does the root take it, so that keys have a receiver.
    if (!window_->activeFocusItem() || window_->activeFocusItem() == window_->contentItem()) root_->forceActiveFocus();

}

// The order of the steps matters. Engine values are released while the engine lives, items go
// before their window and engine, and whatever the engine points to goes after it.
QmlMovieView::~QmlMovieView() {
    // No picture is fetched past the view: Qt may keep the provider alive
    // (and its threads running) after the engine is gone.
    if (pictures_) pictures_->Close();
    // Values the program still holds no longer reach this view, nor the
    // engine about to go.
    link_->view = nullptr;
    // The map holds weak references, so only nodes the program still keeps are touched. Their
    // methods test `view` first and from now on answer false, zero or nothing.
    for (auto& entry : nodes_) {
        if (auto node = entry.second.lock()) {
            node->view = nullptr;
            node->value = QJSValue();
        }
    }
    nodes_.clear();
    rootJs_ = QJSValue();
    // Each of these refers to data inside the engine and has to let go before engine_ is reset.
    helpers_ = make_ = tag_ = idOf_ = appendRecords_ = classes_ = QJSValue();
    // The root is deleted while the component it came from, its window and its engine are all
    // still there.
    delete root_;
    root_ = nullptr;
    component_.reset();
    window_.reset();
    engine_.reset();
    urlGuard_.reset();
    networkGuard_.reset();
    control_.reset();
    // The engine's wrapper for the bridge refers to this object, so it can go only once the engine
    // is gone.
    bridge_.reset();
    QmlRuntime::ProcessEvents();
    if (clockHeld_) QmlRuntime::ReleaseClock();
}

void QmlMovieView::Log(const std::string& text) const { definition_->Loader().Log(text); }

// An error stays pending in the engine until it is taken, so calls that may run movie code are
// followed by this. It returns true when there was one; `during` completes the log line, as in
// "Movie error reading 'title': ...".
bool QmlMovieView::CatchError(const std::string& during) {
    if (!engine_ || !engine_->hasError()) return false;
    const QJSValue error = engine_->catchError();
    Log("Movie error " + during + ": " + error.toString().toStdString());
    return true;
}

// Program code asks for the same few names again and again. Each is converted to Qt's text form
// once, and a reference to the stored copy is returned.
const QString& QmlMovieView::MemberName(const std::string& name) {
    auto it = names_.find(name);
    if (it == names_.end()) it = names_.emplace(name, QString::fromStdString(name)).first;
    return it->second;
}

// --- Values --------------------------------------------------------------------------------

UiValue QmlMovieView::NodeFor(const QJSValue& object, int kind, const std::string* className, double knownId) {
    // Makes a new node each time. Callers that may meet an object again, such as FromJs, first
    // look for a living one, so that one object does not get two nodes.
    auto node = std::make_shared<QmlNode>();
    node->kind = kind;
    node->className = className;
    node->ownerLink = link_;
    node->view = this;
    node->value = object;
    double id = knownId;
    // An id of 0 means the object carries none yet: it gets the next number, and the helper stores
    // that on the object. A known id means it is already tagged, which saves a call into the
    // engine.
    if (id == 0) {
        id = nextId_++;
        tag_.call(QJSValueList{object, QJSValue(id)});
    }
    if (object.isQObject()) {
        // An item's objectName becomes the node's name, which is copied here and does not follow
        // later changes.
        if (QObject* qobject = object.toQObject(); qobject && !qobject->objectName().isEmpty())
            node->name = qobject->objectName().toStdString();
    }
    // The reference is weak: the values the program holds keep the node alive, not the view. For a
    // known id this replaces the entry of a node that has expired.
    nodes_[id] = node;
    // Expired entries are removed in bulk, not one by one. The next sweep waits until the map has
    // doubled, with 4096 as the least: 3000 survivors put it at 6000, 1000 survivors at 4096. That
    // keeps the average cost of a node small.
    if (nodes_.size() >= nextSweep_) {
        for (auto it = nodes_.begin(); it != nodes_.end();) it = it->second.expired() ? nodes_.erase(it) : std::next(it);
        nextSweep_ = std::max<size_t>(4096, 2 * nodes_.size());
    }
    return UiValue::FromNode(node);
}

// Plain values are copied. An object becomes a node, and the same object gives the same node for
// as long as the program holds it, so the program can compare objects by node.
UiValue QmlMovieView::FromJs(const QJSValue& value) {
    if (value.isUndefined()) return UiValue();
    if (value.isNull()) return UiValue::Null();
    if (value.isBool()) return UiValue::Bool(value.toBool());
    if (value.isNumber()) return UiValue::Number(value.toNumber());
    if (value.isString()) return UiValue::String(value.toString().toStdString());
    if (!value.isObject()) return UiValue();
    // The id helper returns 0 for an object without a tag, and 0 never matches an entry below.
    const double id = idOf_.call(QJSValueList{value}).toNumber();
    if (id > 0) {
        auto it = nodes_.find(id);
        if (it != nodes_.end()) {
            // An entry can outlast its node until the next sweep, so finding the id is not enough
            // and the lock decides.
            if (auto node = it->second.lock()) return UiValue::FromNode(node);
        }
    }
    int kind = UiObject;
    const std::string* className = InternClassName("");
    if (value.isArray()) {
        kind = UiArray;
    } else if (value.isQObject()) {
        QObject* object = value.toQObject();
        // Only visual items count as display objects; other Qt objects stay plain objects, though
        // they too get the class name of their meta-object.
        if (qobject_cast<QQuickItem*>(object)) kind = UiDisplayObject;
        if (object) className = InternClassName(object->metaObject()->className());
    } else if (value.isDate()) {
        className = InternClassName("Date");
    }
    // An object of the movie met again after the program let go of its node
    // keeps its id.
    return NodeFor(value, kind, className, id > 0 ? id : 0);
}

// The reverse of FromJs. An object of this movie goes back as itself, while arrays and objects the
// program built are copied member by member. Each level passes depth + 1 and values deeper than 32
// become undefined, which also ends a value that contains itself.
QJSValue QmlMovieView::ToJs(const UiValue& value, int depth) {
    switch (value.GetType()) {
    case UiUndefined: return QJSValue(QJSValue::UndefinedValue);
    case UiNull: return QJSValue(QJSValue::NullValue);
    case UiBool: return QJSValue(value.GetBool());
    case UiNumber: return QJSValue(value.GetNumber());
    case UiString:
    case UiWString: return QJSValue(QString::fromStdString(value.GetString()));
    default: break;
    }
    const auto& node = value.Node();
    if (!node) return QJSValue(QJSValue::UndefinedValue);
    if (node->script) {
        // The cast relies on script objects being QmlNodes, so only nodes made by a view of this
        // kind may arrive here.
        auto* own = static_cast<QmlNode*>(node->script);
        if (own->view == this) return own->value;
        return QJSValue(QJSValue::UndefinedValue);  // of another movie
    }
    // A value the program made itself: the movie gets a copy.
    if (depth > 32) return QJSValue(QJSValue::UndefinedValue);
    if (value.IsArray()) {
        QJSValue array = engine_->newArray(static_cast<uint>(node->elements.size()));
        for (size_t i = 0; i < node->elements.size(); ++i)
            array.setProperty(static_cast<quint32>(i), ToJs(node->elements[i], depth + 1));
        return array;
    }
    QJSValue object = engine_->newObject();
    for (const auto& member : node->members) object.setProperty(MemberName(member.first), ToJs(member.second, depth + 1));
    return object;
}

// --- The program's calls -----------------------------------------------------------------------

bool QmlMovieView::CreateObject(UiValue* out, const std::string& className, const UiValue* args,
                                unsigned argCount) {
    // Stays undefined unless everything succeeds, so `out` is overwritten on failure too.
    UiValue made;
    bool ok = false;
    if (engine_) {
        ++crossings_;
        const QJSValue constructor = ClassConstructor(className);
        if (constructor.isCallable()) {
            // The helper passes this on to Reflect.construct, which wants the arguments as one
            // array.
            QJSValue list = engine_->newArray(argCount);
            for (unsigned i = 0; i < argCount; ++i) list.setProperty(i, ToJs(args[i]));
            // The number is drawn before the object exists, so that one call both constructs and
            // tags it. NodeFor then gets the id and need not call again; a failed construction
            // merely leaves a gap in the numbers.
            const double id = nextId_++;
            const QJSValue object = make_.call(QJSValueList{constructor, list, QJSValue(id)});
            // A failure can show up as a pending error, as an error object returned in place of
            // the result, or as a result that is no object.
            if (!CatchError("creating " + className) && !object.isError() && object.isObject()) {
                const int kind = object.isArray() ? UiArray : UiObject;
                made = NodeFor(object, kind, InternClassName(className.empty() ? "Object" : className), id);
                ok = true;
            }
        } else {
            Log("The movie has no class '" + className + "'");
        }
    }
    if (out) *out = made;
    // The recorder also gets the attempts that failed, with their outcome.
    RecordCreate(className, args, argCount, ok);
    return ok;
}

// "Object", the empty name and "Date" come from the engine itself; other names are looked up in
// the root item's `classes` property. An unknown name gives undefined, so callers test isCallable
// before using the result.
QJSValue QmlMovieView::ClassConstructor(const std::string& className) {
    if (!engine_) return QJSValue();
    if (className.empty() || className == "Object") return engine_->globalObject().property(QStringLiteral("Object"));
    if (className == "Date") return engine_->globalObject().property(QStringLiteral("Date"));
    // Read on first need and then kept. While the root is still being built root_ is null and the
    // flag stays unset, so an early call from the movie does not fix an empty result for the
    // view's lifetime.
    if (!classesRead_ && root_) {
        classes_ = rootJs_.property(QStringLiteral("classes"));
        classesRead_ = true;
    }
    return classes_.isObject() ? classes_.property(MemberName(className)) : QJSValue();
}

namespace {

// How a member of a batch's records is set (the slot flags of the helper's
// appendRecords).
enum : int { kSlotInner = 1, kSlotRequired = 2, kSlotArray = 4, kSlotObject = 8, kSlotText = 16 };

// Describes one kind of member: its name, how it is set and the class it creates. The pointers
// refer to strings of the batch and hold only during one AppendRecords call.
struct RecordSlot {
    const std::string* name;
    int flags;
    const std::string* className;
    // Equal pointers settle most comparisons cheaply; the texts are compared only when the
    // pointers differ.
    bool Is(const std::string* otherName, int otherFlags, const std::string* otherClass) const {
        return flags == otherFlags && (name == otherName || *name == *otherName) &&
               (className == otherClass || (className && otherClass && *className == *otherClass));
    }
};

// The bits add up: a required text on the inner object gives 1 + 2 + 16 = 19. A number sets no bit
// for its form, and the helper then takes the value as it stands.
int SlotFlags(const UiRecordMember& member) {
    int flags = (member.inner ? kSlotInner : 0) | (member.required ? kSlotRequired : 0);
    if (member.value.form == UiRecordValue::kTextList) flags |= kSlotArray;
    if (member.value.form == UiRecordValue::kObject) flags |= kSlotObject;
    if (member.value.form == UiRecordValue::kText) flags |= kSlotText;
    return flags;
}

// Arguments of one call of appendRecords: enough to cover the call's fixed
// cost many times over, few enough for the engine's stack.
constexpr qsizetype kValuesPerCall = 2048;

}  // namespace

// Flattens many records into the argument list of a single helper call, since entering the engine
// for each object and member would dominate the cost. `outcomes` ends up with one entry per
// record, in the batch's order.
void QmlMovieView::AppendRecords(UiValue& collection, UiRecordBatch& batch, std::vector<int>& outcomes) {
    const auto& node = collection.Node();
    auto* own = node && node->script ? static_cast<QmlNode*>(node->script) : nullptr;
    const QJSValue outer = ClassConstructor(batch.className);
    // The inner class is looked up only when a record needs it, so a batch without inner objects
    // is not held back by a missing one.
    const bool anyInner = std::any_of(batch.records.begin(), batch.records.end(),
                                      [](const UiRecord& record) { return record.withInner; });
    const QJSValue inner = anyInner ? ClassConstructor(batch.innerClass) : QJSValue();
    // A recorder wants each object and member as a line of its own; a class
    // the movie lacks is reported as CreateObject reports it.
    if (!engine_ || recorder_ || !appendRecords_.isCallable() || !own || own->view != this ||
        !own->value.isArray() || !outer.isCallable() || (anyInner && !inner.isCallable())) {
        AppendRecordsOneByOne(*this, collection, batch, outcomes);
        return;
    }
    // Records start out as appended, because the helper reports only those it refused.
    outcomes.assign(batch.records.size(), kUiRecordAppended);

    // This list and the four script arrays below grow together: index i describes the same slot in
    // each of them, and that index is the slot number sent with the values.
    std::vector<RecordSlot> known;
    QJSValue names = engine_->newArray(), flags = engine_->newArray(), classes = engine_->newArray(),
             classNames = engine_->newArray();
    // The table refers to the arrays and does not copy them, so slots added later are visible
    // through it. It serves all calls of the batch, and slot numbers stay valid from one call to
    // the next.
    QJSValue slotTable = engine_->newObject();
    slotTable.setProperty(QStringLiteral("names"), names);
    slotTable.setProperty(QStringLiteral("flags"), flags);
    slotTable.setProperty(QStringLiteral("classes"), classes);
    slotTable.setProperty(QStringLiteral("classNames"), classNames);
    // The slot of each member position in the record before: records of a
    // batch mostly come in one shape.
    std::vector<int> lastSlots;
    const auto slotOf = [&](size_t position, const UiRecordMember& member) {
        // A slot depends on the form as well as the name: a member "year" sent as a number in one
        // record and as a text in another takes two slots.
        const int wanted = SlotFlags(member);
        const std::string* className = member.value.form == UiRecordValue::kObject ? member.value.className : nullptr;
        if (position < lastSlots.size()) {
            const int guess = lastSlots[position];
            // In a batch of uniform records this hits from the second record on and avoids the
            // search below.
            if (known[static_cast<size_t>(guess)].Is(member.name, wanted, className)) return guess;
        } else {
            // Positions are visited in order, so this adds exactly one entry, and it is
            // overwritten with a real slot before the lambda returns.
            lastSlots.resize(position + 1, 0);
        }
        int found = -1;
        for (size_t i = 0; i < known.size() && found < 0; ++i) {
            if (known[i].Is(member.name, wanted, className)) found = static_cast<int>(i);
        }
        if (found < 0) {
            found = static_cast<int>(known.size());
            known.push_back({member.name, wanted, className});
            const quint32 at = static_cast<quint32>(found);
            names.setProperty(at, QString::fromStdString(*member.name));
            flags.setProperty(at, wanted);
            if (className) {
                const QJSValue constructor = ClassConstructor(*className);
                // Logged once for each slot, not for each record. The missing constructor is
                // stored all the same; creating the member then fails in the helper, which refuses
                // the record only if the member is required.
                if (!constructor.isCallable()) Log("The movie has no class '" + *className + "'");
                classes.setProperty(at, constructor);
                classNames.setProperty(at, QString::fromStdString(*className));
            }
        }
        lastSlots[position] = found;
        return found;
    };

    const QJSValue className = QString::fromStdString(batch.className);
    const QJSValue innerClass = QString::fromStdString(batch.innerClass);
    const QJSValue innerMember = QString::fromStdString(batch.innerMember);
    QJSValueList args;
    size_t first = 0;  // the first record of the call being filled
    // The texts of a call, each distinct one once (records repeat most of
    // theirs: types, states, genres, names), and the values that refer to
    // them by number.
    std::unordered_map<std::string_view, int> textNumbers;
    QJSValueList texts, values;
    // Returns the number of a text within the current call, adding it on first sight: "film",
    // "film", "HD" give 0, 0, 1. The map's keys view the record's own strings, so the batch must
    // not change before the call is made.
    const auto textOf = [&](const std::string& text) {
        const auto known = textNumbers.emplace(text, static_cast<int>(texts.size()));
        if (known.second) texts << QJSValue(QString::fromStdString(text));
        return QJSValue(known.first->second);
    };
    // Sends the records from `first` up to but not including `end`, notes their outcomes and moves
    // `first` on.
    const auto call = [&](size_t end) {
        ++crossings_;
        args << QJSValue(static_cast<int>(texts.size()));
        // The helper cuts the texts off the front by their count, so the count, the texts and the
        // values have to come in exactly this order.
        args << texts << values;
        // Text numbers hold for one call only; the next call starts again at 0 with an empty list.
        texts.clear();
        values.clear();
        textNumbers.clear();
        const QJSValue result = appendRecords_.call(args);
        const bool failed = CatchError("appending " + batch.className) || result.isError() || !result.isObject();
        // Without a usable result nothing is known about single records, so the whole range of
        // this call counts as not appended.
        if (failed) {
            std::fill(outcomes.begin() + static_cast<long>(first), outcomes.begin() + static_cast<long>(end),
                      kUiRecordNotAppended);
        } else {
            const QJSValue errors = result.property(QStringLiteral("errors"));
            const quint32 errorCount = errors.property(QStringLiteral("length")).toUInt();
            // The list is flat, two entries per error: what was being done, then the message.
            for (quint32 i = 0; i + 1 < errorCount; i += 2) {
                Log("Movie error " + errors.property(i).toString().toStdString() + ": " +
                    errors.property(i + 1).toString().toStdString());
            }
            const QJSValue refused = result.property(QStringLiteral("failed"));
            const quint32 refusedCount = refused.property(QStringLiteral("length")).toUInt();
            // Also pairs: the record's index within this call and its outcome, which is -2 when
            // its object could not be made, -3 for its inner object, or else the position of the
            // required member that failed. With `first` at 100, the pair 3, -2 sets outcomes[103]
            // to -2.
            for (quint32 i = 0; i + 1 < refusedCount; i += 2) {
                const size_t index = first + refused.property(i).toUInt();
                if (index < end) outcomes[index] = refused.property(i + 1).toInt();
            }
        }
        first = end;
        args.clear();
    };
    const auto startCall = [&] {
        args.reserve(kValuesPerCall + 64);
        values.reserve(kValuesPerCall);
        // These seven match the helper's parameters up to `slots`, in order; `call` adds the rest
        // once the number of texts is known.
        args << own->value << outer << inner << className << innerClass << innerMember << slotTable;
    };

    startCall();
    for (size_t r = 0; r < batch.records.size(); ++r) {
        UiRecord& record = batch.records[r];
        // For a text "A" and the number 1999, with no inner object, the values are 4, 0, 0, 1,
        // 1999: twice two members, then slot 0 with text 0, then slot 1 with the number itself. An
        // inner object would make the first value 5.
        values << QJSValue(static_cast<int>(record.members.size() * 2 + (record.withInner ? 1 : 0)));
        for (size_t m = 0; m < record.members.size(); ++m) {
            UiRecordMember& member = record.members[m];
            values << QJSValue(slotOf(m, member));
            UiRecordValue& value = member.value;
            switch (value.form) {
            case UiRecordValue::kText: values << textOf(value.text); break;
            case UiRecordValue::kNumber: values << QJSValue(value.number); break;
            case UiRecordValue::kTextList:
                // The count goes first so that the helper knows where the list ends and the next
                // member begins. It needs that even to step over the members of a record it has
                // already refused.
                values << QJSValue(static_cast<int>(value.texts.size()));
                for (const std::string& text : value.texts) values << textOf(text);
                break;
            case UiRecordValue::kObject:
                values << QJSValue(static_cast<int>(value.args.size()));
                for (double number : value.args) values << QJSValue(number);
                break;
            }
        }
        // Tested only after a complete record, so a record is never split between calls and a call
        // can exceed the limit by about one record.
        if (values.size() + texts.size() >= kValuesPerCall) {
            call(r + 1);
            // When the last record filled the call exactly there is nothing to start; `first` then
            // equals the batch size and the call after the loop is skipped as well.
            if (r + 1 < batch.records.size()) startCall();
        }
    }
    // Sends what is left over. An empty batch makes no call at all.
    if (first < batch.records.size()) call(batch.records.size());
}

void QmlMovieView::CreateArray(UiValue* out) {
    UiValue made;
    if (engine_) {
        ++crossings_;
        made = NodeFor(engine_->newArray(), UiArray, InternClassName(""));
    }
    if (out) *out = made;
    RecordCreateArray(engine_ != nullptr);
}

void QmlMovieView::CreateString(UiValue* out, const std::string& text) {
    // Strings are plain values on both sides, so the engine is not entered and nothing is counted
    // or recorded.
    if (out) *out = UiValue::String(text);
}

bool QmlMovieView::Invoke(const std::string& name, UiValue* result, const UiValue* args, unsigned argCount) {
    if (!root_) return false;
    // FromJs returns the root's existing node if the program still holds one, so the name given
    // next appears on that node too.
    UiValue root = FromJs(rootJs_);
    root.Node()->name = "root";
    return InvokeNode(root, name, args, argCount, result);
}

// Follows a dotted path from the root: "player.title" reads `player` and then `title` on the
// result. A step that is missing, or that is taken on something other than an object, gives false
// and leaves `out` untouched.
bool QmlMovieView::GetVariable(const std::string& name, UiValue* out) {
    if (!root_) return false;
    QJSValue at = rootJs_;
    size_t start = 0;
    while (true) {
        const size_t dot = name.find('.', start);
        // Without a further dot the length is npos, which takes the rest of the name.
        const QString part = QString::fromStdString(name.substr(start, dot == std::string::npos ? dot : dot - start));
        if (!at.isObject() || !at.hasProperty(part)) return false;
        at = at.property(part);
        if (CatchError("reading '" + name + "'")) return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (out) *out = FromJs(at);
    return true;
}

// Calls a function on a movie object with that object as `this`. `result` is written only on
// success, but the attempt is recorded either way.
bool QmlMovieView::InvokeNode(UiValue& target, const std::string& name, const UiValue* args, unsigned argCount,
                              UiValue* result) {
    UiValue answer;
    bool ok = false;
    QmlNode* node = target.Node() && target.Node()->script ? static_cast<QmlNode*>(target.Node()->script) : nullptr;
    // Nodes of another movie, detached nodes and values the program built itself fail here without
    // reaching the engine.
    if (node && node->view == this) {
        ++crossings_;
        QJSValue function = node->value.property(MemberName(name));
        // The other spelling is tried only after the exact name has failed, and only on Qt
        // objects; a script object has to offer the name as it is given.
        if (!function.isCallable() && node->value.isQObject() && !name.empty() && std::isupper(static_cast<unsigned char>(name[0]))) {
            // QML methods cannot start in upper case: "SetMediaPlaying" of a
            // QML object is its setMediaPlaying.
            std::string lower = name;
            lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
            function = node->value.property(QString::fromStdString(lower));
        }
        if (function.isCallable()) {
            QJSValueList list;
            list.reserve(static_cast<qsizetype>(argCount));
            for (unsigned i = 0; i < argCount; ++i) list.append(ToJs(args[i]));
            const QJSValue returned = function.callWithInstance(node->value, list);
            // The engine hands a thrown error back as the return value, so the result is examined
            // as well as the pending state. A function that simply returns an Error object
            // therefore counts as failed too.
            if (returned.isError() || CatchError("in '" + name + "'")) {
                if (returned.isError()) Log("Movie error in '" + name + "': " + returned.toString().toStdString());
            } else {
                answer = FromJs(returned);
                ok = true;
            }
        } else {
            Log("Invoke of '" + name + "' on " + RecorderTarget(target) + " failed: no such function");
        }
    }
    RecordInvoke(target, name, args, argCount, ok, answer);
    if (ok && result) *result = answer;
    return ok;
}

// --- The movie's calls ---------------------------------------------------------------------------

QJSValue QmlMovieView::CallExternal(const QString& name, const QJSValue& args) {
    const std::string method = name.toStdString();
    std::vector<UiValue> values;
    // Anything but an array counts as a call without arguments.
    const unsigned count = args.isArray() ? args.property(QStringLiteral("length")).toUInt() : 0;
    values.reserve(count);
    for (unsigned i = 0; i < count; ++i) values.push_back(FromJs(args.property(i)));
    // The program's handler runs inside the movie's call and may call back into this view before
    // it returns.
    const ReturnSlot slot = CallProgram(method, values.data(), count);
    // A handler that sets no answer gives the movie undefined.
    return slot.set ? ToJs(slot.value) : QJSValue(QJSValue::UndefinedValue);
}

// --- Time, input and drawing ------------------------------------------------------------------

void QmlMovieView::Advance(float seconds) {
    // Negative, NaN and infinite steps become 0, so time never runs backwards; pending events are
    // still handled. A step of 0.5 gives 500 ms.
    const double ms = seconds > 0 && std::isfinite(seconds) ? static_cast<double>(seconds) * 1000.0 : 0.0;
    timeMs_ += ms;
    // Work already queued is handled before the clock moves, and the second pass handles what the
    // step itself set off, so the effects are there when Advance returns.
    QmlRuntime::ProcessEvents();
    QmlRuntime::AdvanceClock(ms);
    QmlRuntime::ProcessEvents();
}

// Only the rectangle matters here; the first two arguments are ignored.
void QmlMovieView::SetViewport(int, int, int left, int top, int width, int height) {
    viewport_[0] = left;
    viewport_[1] = top;
    viewport_[2] = width;
    viewport_[3] = height;
    ApplyViewport();
}

void QmlMovieView::ApplyViewport() {
    if (!root_ || !window_) return;
    // A width or height of 0 or less stands for the movie's own size, so a view works before
    // SetViewport is called. Display applies the same rule and has to stay in step with it.
    const int width = viewport_[2] > 0 ? viewport_[2] : info_.width;
    const int height = viewport_[3] > 0 ? viewport_[3] : info_.height;
    if (window_->width() != width || window_->height() != height) window_->resize(width, height);
    window_->contentItem()->setSize(QSizeF(width, height));
    // The scale follows the width alone: a stage 1280 wide in a viewport 1920 wide gives 1.5,
    // whatever the height.
    const double scale = info_.width > 0 ? static_cast<double>(width) / info_.width : 1.0;
    root_->setScale(scale);
    dirty_ = true;
}

void QmlMovieView::SetBackgroundAlpha(float alpha) {
    backgroundAlpha_ = std::clamp(alpha, 0.0f, 1.0f);
    // The window's black backdrop carries the alpha and the movie's own items are not faded: 0.5
    // gives 127.5, rounded to 128.
    if (window_) window_->setColor(QColor(0, 0, 0, static_cast<int>(std::lround(backgroundAlpha_ * 255))));
    dirty_ = true;
}

void QmlMovieView::HandleEvent(const KitEvent& event) {
    // Input is recorded before the check of the root, so a view that did not start still records
    // what it was sent.
    RecordInput(event);
    if (!root_) return;
    switch (event.type) {
    case KitEvent::KeyDown:
    case KitEvent::KeyUp:
    case KitEvent::Char: SendKey(event); break;
    case KitEvent::MouseMove:
    case KitEvent::MouseDown:
    case KitEvent::MouseUp:
    case KitEvent::MouseWheel: SendMouse(event); break;
    default: break;
    }
    // Handlers may queue further work, and this runs it before the caller goes on.
    QmlRuntime::ProcessEvents();
}

void QmlMovieView::SendKey(const KitEvent& event) {
    const Qt::KeyboardModifiers modifiers = QtModifiersOf(event.modifiers);
    if (event.type == KitEvent::Char) {
        // Characters come after their key: a key event with only the text,
        // for text fields. Control characters were their keys already.
        const char32_t code = event.wcharCode;
        // Enter, for instance, comes as a key and again as the character 0x0D; passing on both
        // would make the movie act twice.
        if (code < 0x20 || code == 0x7F) return;
        // Built from a full code point, so a character above 0xFFFF becomes the two units Qt's
        // text needs.
        const QString text = QString::fromUcs4(&code, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, modifiers, text);
        QCoreApplication::sendEvent(window_.get(), &press);
        // A character has no key-up of its own, so the release follows at once and completes the
        // pair.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, modifiers, text);
        QCoreApplication::sendEvent(window_.get(), &release);
        return;
    }
    const int key = QtKeyOf(event.keyCode);
    // Carries no text, because the character follows in an event of its own and would otherwise be
    // typed twice. The kit's code goes along as native scan code and native key, which keeps codes
    // Qt has no key for recognisable.
    QKeyEvent key_event(event.type == KitEvent::KeyDown ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers,
                        event.keyCode, event.keyCode, 0);
    QCoreApplication::sendEvent(window_.get(), &key_event);
}

void QmlMovieView::SendMouse(const KitEvent& event) {
    // Window pixels to the viewport (the Qt window covers the viewport).
    const QPointF at(event.x - viewport_[0], event.y - viewport_[1]);
    const Qt::KeyboardModifiers modifiers = QtModifiersOf(event.modifiers);
    if (event.type == KitEvent::MouseWheel) {
        // Only vertical scrolling is passed on, as an angle and without a pixel distance, and a
        // fraction of the delta is cut off. The buttons held at the time go along.
        QWheelEvent wheel(at, at, QPoint(), QPoint(0, static_cast<int>(event.scrollDelta)),
                          Qt::MouseButtons(mouseButtons_), modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window_.get(), &wheel);
        return;
    }
    const Qt::MouseButton button = QtButtonOf(event.button);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton changed = Qt::NoButton;
    if (event.type == KitEvent::MouseDown) {
        type = QEvent::MouseButtonPress;
        // Qt expects the list of held buttons to include the one just pressed and to exclude the
        // one just released, so the state is updated before the event is built.
        mouseButtons_ |= button;
        changed = button;
    } else if (event.type == KitEvent::MouseUp) {
        type = QEvent::MouseButtonRelease;
        mouseButtons_ &= ~static_cast<unsigned>(button);
        changed = button;
    }
    // For a move `changed` stays NoButton, while the held buttons tell the movie that it is a
    // drag. The same position serves as local and global, since the window has no place on a
    // screen.
    QMouseEvent mouse(type, at, at, changed, Qt::MouseButtons(mouseButtons_), modifiers);
    QCoreApplication::sendEvent(window_.get(), &mouse);
}

void QmlMovieView::Render() {
    dirty_ = false;
    QImage grabbed = window_->grabWindow();
    if (grabbed.isNull()) {
        // The software renderer exists after the first scene sync.
        control_->polishItems();
        // Sync has to run between beginFrame and endFrame, after the items are polished; then the
        // grab is tried once more.
        control_->beginFrame();
        control_->sync();
        control_->endFrame();
        grabbed = window_->grabWindow();
    }
    // Display hands out the bare pixels without naming their format, so frames are brought to this
    // one layout first.
    if (grabbed.format() != QImage::Format_ARGB32_Premultiplied)
        grabbed = grabbed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    frame_ = std::move(grabbed);
    // The number changes with each render and goes to the renderer along with the pixels.
    ++frameVersion_;
    displayed_ = false;
    // Rendering itself reports the scene as changed: that is not a change.
    dirty_ = false;
}

// Returns the last frame while nothing has changed. Without a root it gives a null image, and the
// reference shows new content after the next render.
const QImage& QmlMovieView::RenderFrame() {
    if (root_ && (dirty_ || frame_.isNull())) Render();
    return frame_;
}

// The frame is as large as the viewport but is placed in stage units: a 1920 by 1080 picture of a
// 1280 by 720 stage is drawn over 0,0 to 1280,720, and BeginDisplay is told how that stage lies in
// the viewport.
void QmlMovieView::Display() {
    const std::shared_ptr<KitRenderer> renderer = definition_->Loader().GetRenderer();
    if (!renderer || !root_) return;
    const QImage& frame = RenderFrame();
    if (frame.isNull()) return;
    const int width = viewport_[2] > 0 ? viewport_[2] : info_.width;
    const int height = viewport_[3] > 0 ? viewport_[3] : info_.height;
    const float stageWidth = static_cast<float>(info_.width);
    const float stageHeight = static_cast<float>(info_.height);
    renderer->BeginDisplay(viewport_[0], viewport_[1], width, height, stageWidth, stageHeight, 0);
    renderer->DrawFrame(frame.constBits(), frame.width(), frame.height(), frameVersion_, 0, 0, stageWidth,
                        stageHeight);
    renderer->EndDisplay();
    displayed_ = true;
}

}  // namespace ZORVA
