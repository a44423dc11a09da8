#include "frontend/kit/QmlRuntime.h"

#include <dlfcn.h>
#include <malloc.h>

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <clocale>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Logger.h"
#include "frontend/kit/Movie.h"

namespace ZORVA {

namespace {

// The movie's time: animations and QML timers step when the views advance,
// never with the wall clock, so a movie plays the same under any load.
class SteppedAnimationDriver : public QAnimationDriver {
public:
    // Qt reads this as the time since the driver last started: it stops the
    // driver whenever nothing animates and, on the next start, adds what
    // this answers to where its own time stood. Counted from the movie's
    // first frame instead, every animation or timer started after a quiet
    // while would leap forward by the whole time the movie had run.
    qint64 elapsed() const override { return static_cast<qint64>(milliseconds_ - startedAt_); }
    void AdvanceBy(double milliseconds) {
        if (milliseconds > 0) milliseconds_ += milliseconds;
        advance();
    }

protected:
    void start() override {
        startedAt_ = milliseconds_;
        QAnimationDriver::start();
    }

private:
    double milliseconds_ = 0;
    double startedAt_ = 0;
};

// Runs for as long as the movie clock is held and changes nothing. Qt
// stops the driver whenever no animation runs and, when only QML timers
// remain, times them with a wall-clock timer of its own; whenever it starts
// the driver again it adds the wall-clock time that passed while stopped.
// With this animation always running the driver never stops, so animations
// and timers alike see only the time the views advance.
class EndlessAnimation : public QAbstractAnimation {
public:
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int) override {}
};

std::mutex g_logMutex;
std::shared_ptr<KitLog> g_log;
SteppedAnimationDriver* g_driver = nullptr;
EndlessAnimation* g_keepRunning = nullptr;
int g_clockUsers = 0;

void StopKeepingTheClockRunning() {
    if (!g_keepRunning) return;
    g_keepRunning->stop();
    delete g_keepRunning;
    g_keepRunning = nullptr;
}

void ForwardQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const std::string text = "Qt: " + message.toStdString();
    std::shared_ptr<KitLog> log;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        log = g_log;
    }
    if (log && type != QtFatalMsg) {
        log->LogMessage(text);
        return;
    }
    const LogLevel level = type == QtDebugMsg || type == QtInfoMsg ? LogLevelDebug
                           : type == QtWarningMsg                 ? LogLevelWarn
                                                                  : LogLevelError;
    Logger::Instance().Log(level, "%s", text.c_str());
}

// Qt outlives this library once it has started: its libraries are pinned, so
// that unloading the front-end does not take them (and the application) away.
void PinQtLibraries() {
    for (const char* name : {"libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Qml.so.6", "libQt6QmlModels.so.6",
                             "libQt6Quick.so.6", "libQt6OpenGL.so.6", "libQt6DBus.so.6"}) {
        // The handle stays open on purpose: a pinned library is never closed.
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

// Every frame the movie renders is a new image of the window's size (8 MiB at
// 1920x1080), made and freed by Qt. glibc maps a block that large afresh each
// time and unmaps it when it is freed (or trims it off the top of its arena),
// so every frame faulted in two thousand new pages: on a busy machine that
// took several times as long as drawing the frame. Blocks up to 32 MiB come
// from the heap instead, and up to 32 MiB free stays on its top: a new frame
// takes the pages of the one before.
constexpr int kFrameBlockBytes = 32 * 1024 * 1024;

void KeepFramesInHeap() {
    mallopt(M_MMAP_THRESHOLD, kFrameBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kFrameBlockBytes);
}

// Undoes what points into this library when the library goes away; the
// application itself stays.
struct Unhook {
    ~Unhook() {
        if (QCoreApplication::instance()) qInstallMessageHandler(nullptr);
        if (QCoreApplication::instance()) StopKeepingTheClockRunning();
        if (g_driver) {
            g_driver->uninstall();
            delete g_driver;
            g_driver = nullptr;
        }
    }
} g_unhook;

}  // namespace

bool QmlRuntime::Ensure(std::string* error) {
    if (QCoreApplication::instance()) {
        // A library loaded again finds the application of an earlier load.
        static const bool hooked = [] {
            qInstallMessageHandler(ForwardQtMessage);
            return true;
        }();
        (void)hooked;
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            if (error) *error = "another kind of Qt application runs in this process";
            return false;
        }
        return true;
    }
    // SDL owns the window: Qt never needs a display (and its xcb platform
    // aborts the process without one).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    // Compiled QML is not cached on disk: nothing is written outside our
    // data folders, and a bundle is never matched against another's cache.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    // The application keeps the argument count and vector for its life.
    static int* argc = new int(1);
    static char** argv = new char* [2] { strdup("ZORVA"), nullptr };
    qInstallMessageHandler(ForwardQtMessage);
    KeepFramesInHeap();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    new QGuiApplication(*argc, argv);  // never destroyed: see the header
    // Qt set the user's locale; numbers must keep reading "1.5" as 1.5.
    setlocale(LC_NUMERIC, "C");
    PinQtLibraries();
    if (!QCoreApplication::instance()) {
        if (error) *error = "Qt did not start";
        return false;
    }
    return true;
}

void QmlRuntime::SetLog(std::shared_ptr<KitLog> log) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log = std::move(log);
}

void QmlRuntime::AcquireClock() {
    if (g_clockUsers++ > 0) return;
    if (!g_driver) g_driver = new SteppedAnimationDriver;
    g_driver->install();
    g_keepRunning = new EndlessAnimation;
    g_keepRunning->start();
    // Qt starts its timers and the driver from queued calls.
    for (int i = 0; i < 10 && !g_driver->isRunning(); ++i) ProcessEvents();
    // The first step takes the few wall-clock milliseconds Qt counted while
    // it started the driver, before any movie animation runs to see them.
    g_driver->AdvanceBy(0);
}

void QmlRuntime::ReleaseClock() {
    if (g_clockUsers <= 0 || --g_clockUsers > 0) return;
    StopKeepingTheClockRunning();
    if (g_driver) {
        g_driver->uninstall();
        delete g_driver;
        g_driver = nullptr;
    }
}

void QmlRuntime::AdvanceClock(double milliseconds) {
    if (g_driver) g_driver->AdvanceBy(milliseconds);
}

void QmlRuntime::ProcessEvents() {
    if (!QCoreApplication::instance()) return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Outside an event loop objects released with deleteLater wait for this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace ZORVA
