/*
 * Shows the tray icon, its menu and its notifications through GTK, and runs the main loop that
 * also serves the control socket. Menu clicks and socket lines both reach Dispatch, which hands
 * them to the one command handler given to Run and quits the loop when that handler returns true.
 * Available has to succeed before the icon calls do anything, because it creates the indicator
 * they need. Icon changes are broadcast to the socket's clients as events. The callbacks hold
 * plain pointers to the shell, so it must outlive the sources that use them.
 */
#include "tray/GtkShell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "Logger.h"
#include "tray/HeadlessShell.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <gdk/gdkx.h>

namespace ZORVA {

namespace {

// One is allocated per menu entry and freed by the signal's destroy function, so it lives as long
// as the handler's connection.
struct MenuEntry {
    GtkShell* shell;
    int command;
};

// A click becomes a text line such as "menu 3" for command 3, so it takes the same path as a line
// from a control client.
void OnMenuActivate(GtkMenuItem*, gpointer data) {
    auto* entry = static_cast<MenuEntry*>(data);
    entry->shell->Dispatch("menu " + std::to_string(entry->command));
}

struct FdWatch {
    GtkShell* shell;
    int fd;
};

// Returning G_SOURCE_REMOVE ends the watch and lets GLib free its FdWatch, so the watch must not
// also be removed by its id.
gboolean OnFdReadable(gint fd, GIOCondition, gpointer data) {
    auto* watch = static_cast<FdWatch*>(data);
    return watch->shell->OnSocketReadable(fd) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean OnSilenceTimeout(gpointer data) {
    static_cast<GtkShell*>(data)->OnSilenceCheck();
    return G_SOURCE_CONTINUE;
}

gboolean OnAcceptPauseOver(gpointer data) {
    static_cast<GtkShell*>(data)->WatchSocket();
    return G_SOURCE_REMOVE;
}

// Runs once; the destroy function given in Post then deletes the task.
gboolean RunPostedTask(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

// A StatusNotifier host (the desktop's panel) has registered with the watcher
// on the session bus.
bool HasStatusNotifierHost() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // Blocks for at most 2000 ms, and does not start a watcher that is not running: no watcher
    // gives an error, which counts as no host.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariant* value = nullptr;
    // Unpacking "(v)" yields a new reference to the inner value, so the value and the reply are
    // each released.
    g_variant_get(reply, "(v)", &value);
    const bool registered = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                            g_variant_get_boolean(value);
    if (value != nullptr) g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

// An XEmbed system tray manages the display's screen.
bool HasXEmbedTray() {
    // Under a display that is not X11, such as Wayland, the Xlib calls below would be invalid, so
    // the answer is false before them.
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // The tray manager owns a selection named after the screen: screen 0 gives
    // "_NET_SYSTEM_TRAY_S0". A selection without an owner means no tray.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

gboolean OnTimeout(gpointer data) {
    static_cast<GtkShell*>(data)->OnTimer();
    return G_SOURCE_CONTINUE;
}

}  // namespace

GtkShell::GtkShell(ControlSocket* controlSocket) : socket(controlSocket) {}

GtkShell::~GtkShell() {
    StopTimer();
    if (indicator != nullptr) g_object_unref(indicator);
    if (notifyReady) notify_uninit();
}

// Unlike gtk_init, the checking variant returns false when no display can be opened instead of
// ending the process.
bool GtkShell::InitToolkit(int* argc, char*** argv) { return gtk_init_check(argc, argv) != FALSE; }

bool GtkShell::HasNotificationArea() { return HasStatusNotifierHost() || HasXEmbedTray(); }

// The desktop is asked only until an indicator exists; later calls keep that indicator.
// Notifications are optional: if notify_init fails, the shell is still available, and the next
// call tries again.
bool GtkShell::Available() {
    if (indicator == nullptr) {
        if (!HasNotificationArea()) return false;
        indicator = app_indicator_new("zorva-media-server-ui", "zorva-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    }
    if (!notifyReady) notifyReady = notify_init("ZMediaServerUI") != FALSE;
    return indicator != nullptr;
}

// Needs an indicator; Add and Modify check for it first.
void GtkShell::Apply(const TrayIconRecord& record) {
    // A path names the shipped picture; anything else is a theme icon name.
    const size_t slash = record.icon.find_last_of('/');
    // For "/opt/pics/tray.on.png" the theme path becomes "/opt/pics" and the icon name "tray.on":
    // only the last extension is cut, since icon names carry none.
    if (slash != std::string::npos) {
        app_indicator_set_icon_theme_path(indicator, record.icon.substr(0, slash).c_str());
        std::string name = record.icon.substr(slash + 1);
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos) name.resize(dot);
        app_indicator_set_icon_full(indicator, name.c_str(), record.tooltip.c_str());
    } else {
        app_indicator_set_icon_full(indicator, record.icon.c_str(), record.tooltip.c_str());
    }
    app_indicator_set_title(indicator, record.tooltip.c_str());
    app_indicator_set_status(indicator, record.hidden ? APP_INDICATOR_STATUS_PASSIVE : APP_INDICATOR_STATUS_ACTIVE);
}

void GtkShell::Notify(const TrayIconRecord& record) {
    // Sent before the check below, so control clients learn of the balloon even where the desktop
    // cannot show it.
    if (socket != nullptr) socket->Broadcast(TrayEventLine("balloon", &record));
    if (!notifyReady) return;
    // A balloon without a title: its text is the notification's summary.
    NotifyNotification* notification = notify_notification_new(record.balloonText.c_str(), nullptr, nullptr);
    // libnotify counts in milliseconds: 10 seconds become 10000.
    notify_notification_set_timeout(notification, record.balloonSeconds * 1000);
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error)) {
        Logger::Instance().Log(LogLevelWarn, "[ZMediaServerUI] Cannot show a notification: %s",
                               error != nullptr ? error->message : "unknown error");
        if (error != nullptr) g_error_free(error);
    }
    g_object_unref(notification);
}

bool GtkShell::Add(const TrayIconRecord& record) {
    if (indicator == nullptr) return false;
    Apply(record);
    if (socket != nullptr) socket->Broadcast(TrayEventLine("add", &record));
    if (!record.balloonText.empty()) Notify(record);
    return true;
}

// Sends one event per change: "balloon" when there is balloon text, otherwise "modify". Add
// differs, sending "add" and then also "balloon".
bool GtkShell::Modify(const TrayIconRecord& record) {
    if (indicator == nullptr) return false;
    Apply(record);
    if (!record.balloonText.empty()) {
        Notify(record);
    } else if (socket != nullptr) {
        socket->Broadcast(TrayEventLine("modify", &record));
    }
    return true;
}

// Only hides the indicator. It is kept, so a later Add can show it again through Apply.
bool GtkShell::Delete() {
    if (indicator == nullptr) return false;
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
    if (socket != nullptr) socket->Broadcast(TrayEventLine("delete", nullptr));
    return true;
}

void GtkShell::SetMenu(const std::vector<TrayMenuItem>& items) {
    if (indicator == nullptr) return;
    std::vector<int> wanted;
    for (const TrayMenuItem& item : items) wanted.push_back(item.command);
    // With the same commands in the same order, the existing widgets are kept and only their
    // enabled state changes. This relies on entries and items having matching indexes.
    if (menu != nullptr && wanted == commands) {
        for (size_t i = 0; i < items.size(); ++i) gtk_widget_set_sensitive(entries[i], items[i].enabled);
        return;
    }
    menu = gtk_menu_new();
    commands.clear();
    entries.clear();
    GtkWidget* first = nullptr;
    for (const TrayMenuItem& item : items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        g_signal_connect_data(entry, "activate", G_CALLBACK(OnMenuActivate), new MenuEntry{this, item.command},
                              [](gpointer data, GClosure*) { delete static_cast<MenuEntry*>(data); },
                              static_cast<GConnectFlags>(0));
        gtk_widget_set_sensitive(entry, item.enabled);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        entries.push_back(entry);
        if (first == nullptr) first = entry;
        commands.push_back(item.command);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // The middle click runs the first entry, the tray's default command.
    if (first != nullptr) app_indicator_set_secondary_activate_target(indicator, first);
}

// The previous timer is stopped first, so at most one source runs.
void GtkShell::StartTimer(int intervalMs, std::function<void()> tick) {
    StopTimer();
    timerTick = std::move(tick);
    timerSource = g_timeout_add(static_cast<guint>(intervalMs), &OnTimeout, this);
}

// Zero stands for no timer, which makes repeated calls harmless.
void GtkShell::StopTimer() {
    if (timerSource != 0) g_source_remove(timerSource);
    timerSource = 0;
    timerTick = nullptr;
}

// The task is moved to the heap and runs once in the main loop, at default rather than idle
// priority, so redrawing does not hold it back.
void GtkShell::Post(std::function<void()> task) {
    // The default context's sources may be added from any thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, &RunPostedTask, new std::function<void()>(std::move(task)),
                    [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Outside Run the handler is empty and the line is ignored.
void GtkShell::Dispatch(const std::string& line) {
    if (handler && handler(line)) gtk_main_quit();
}

void GtkShell::WatchClient(int fd) {
    const unsigned source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, &OnFdReadable, new FdWatch{this, fd},
                                               [](gpointer data) { delete static_cast<FdWatch*>(data); });
    // The listening socket stays out of clientWatches: it is not among ClientFds, so the next sync
    // would remove its watch.
    if (fd != socket->ListenFd()) clientWatches[fd] = source;
}

void GtkShell::WatchSocket() {
    if (socket != nullptr && socket->ListenFd() >= 0) WatchClient(socket->ListenFd());
}

// Clients come and go outside their own callbacks (a newcomer takes a silent
// one's place, a broadcast drops one that does not read): each client has one
// watch, and a gone one none.
void GtkShell::SyncClientWatches() {
    const std::vector<int> fds = socket->ClientFds();
    for (auto it = clientWatches.begin(); it != clientWatches.end();) {
        if (std::find(fds.begin(), fds.end(), it->first) != fds.end()) {
            ++it;
            continue;
        }
        g_source_remove(it->second);
        // erase returns the next entry, which keeps the loop valid while it removes.
        it = clientWatches.erase(it);
    }
    for (int fd : fds) {
        if (clientWatches.count(fd) == 0) WatchClient(fd);
    }
}

bool GtkShell::OnSocketReadable(int fd) {
    if (fd == socket->ListenFd()) {
        socket->Accept();
        SyncClientWatches();
        // Refused by the system: the waiting connection would wake the loop
        // at once, forever; the socket rests for the pause.
        const std::chrono::milliseconds pause = socket->AcceptPause();
        if (pause.count() == 0) return true;
        // A one-shot timer calls WatchSocket after the pause, replacing the watch that ends with
        // the false below.
        g_timeout_add(static_cast<guint>(pause.count()), &OnAcceptPauseOver, this);
        return false;
    }
    const bool alive = socket->Read(fd, [this](const std::string& line) { Dispatch(line); });
    // This watch ends by its return value, not by the sync.
    if (!alive) clientWatches.erase(fd);
    // Handling a line may broadcast or close the socket, so other clients may be gone too, not
    // just this one.
    SyncClientWatches();
    return alive;
}

// Runs every second or so, so a silent client goes shortly after its limit rather than exactly on
// it.
void GtkShell::OnSilenceCheck() {
    socket->DropSilent();
    SyncClientWatches();
}

// Blocks until Dispatch quits the loop. The handler is set before the socket is watched, so the
// first line already finds it.
void GtkShell::Run(const CommandHandler& commandHandler) {
    handler = commandHandler;
    WatchSocket();
    if (socket != nullptr) silenceSource = g_timeout_add_seconds(1, &OnSilenceTimeout, this);
    gtk_main();
    if (silenceSource != 0) g_source_remove(silenceSource);
    silenceSource = 0;
    handler = nullptr;
}

}  // namespace ZORVA
