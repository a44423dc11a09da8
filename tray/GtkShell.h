#pragma once
// The desktop's notification area through an AppIndicator with the tray's
// menu; balloons are libnotify notifications. Without a notification area (no
// StatusNotifier host on the session bus, no XEmbed tray on the display) the
// shell is not available. An AppIndicator has no double
// click: its secondary activation (middle click) runs the default entry. The
// control socket, when given, is served on the same GTK main loop.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tray/ControlSocket.h"
#include "tray/TrayShell.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace ZORVA {

class GtkShell : public TrayShell {
public:
    // A command line ("menu <id>", "activate", ...); true ends the loop.
    using CommandHandler = std::function<bool(const std::string& line)>;

    // `socket` may be null.
    explicit GtkShell(ControlSocket* socket);
    ~GtkShell() override;

    // gtk_init_check; false without a display.
    static bool InitToolkit(int* argc, char*** argv);

    bool Available() override;
    bool Add(const TrayIconRecord& record) override;
    bool Modify(const TrayIconRecord& record) override;
    bool Delete() override;
    void SetMenu(const std::vector<TrayMenuItem>& items) override;
    void StartTimer(int intervalMs, std::function<void()> tick) override;
    void StopTimer() override;
    void Post(std::function<void()> task) override;

    // Whether the desktop has a notification area an icon can go into.
    static bool HasNotificationArea();

    void Run(const CommandHandler& handler);

    // Called from GTK's callbacks.
    void Dispatch(const std::string& line);
    void WatchSocket();
    void WatchClient(int fd);
    bool OnSocketReadable(int fd);
    void OnSilenceCheck();
    void OnTimer() {
        if (timerTick) timerTick();
    }

private:
    void SyncClientWatches();
    void Apply(const TrayIconRecord& record);
    void Notify(const TrayIconRecord& record);

    ControlSocket* socket;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::vector<int> commands;  // of the menu's entries, in order
    std::vector<GtkWidget*> entries;
    CommandHandler handler;
    std::function<void()> timerTick;
    unsigned timerSource = 0;
    unsigned silenceSource = 0;
    std::map<int, unsigned> clientWatches;  // descriptor -> its source
    bool notifyReady = false;
};

}  // namespace ZORVA
