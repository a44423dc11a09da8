#pragma once
// The one Qt application of the process behind the QML movie player. Qt
// allows a single QGuiApplication per process and cannot start a second one
// after the first is gone, while the launcher may load, run and unload the
// front-end library several times: the application is made on first use and
// never destroyed, and the Qt libraries stay loaded once it exists.
#include <memory>
#include <string>

namespace ZORVA {

class KitLog;

class QmlRuntime {
public:
    // Starts Qt on first use (platform "offscreen", software scene graph,
    // numbers read and printed with a point); true when it runs. Only on the
    // UI thread.
    static bool Ensure(std::string* error = nullptr);
    // Where Qt's messages go (null: to our logger).
    static void SetLog(std::shared_ptr<KitLog> log);

    // The movie clock shared by the views: the animation driver that replaces
    // Qt's wall clock while a view exists.
    static void AcquireClock();
    static void ReleaseClock();
    // Moves the movie clock on by `milliseconds` and runs what fell due.
    static void AdvanceClock(double milliseconds);
    // Runs the events Qt has queued (no waiting).
    static void ProcessEvents();
};

}  // namespace ZORVA
