#pragma once
// What the tray logic needs of a notification area: an icon that can be
// added, changed and removed, balloons, a menu, and one timer. The GTK shell
// puts it on the desktop, the headless shell reports it on a control socket.
#include <functional>
#include <string>
#include <vector>

namespace ZORVA {

struct TrayMenuItem {
    int command = 0;
    std::string label;
    bool enabled = true;
};

// The icon as the shell shows it; a balloon text is shown once with the change
// that carries it.
struct TrayIconRecord {
    std::string icon;  // icon name or file
    std::string tooltip;
    bool hidden = false;
    std::string balloonText;
    std::string balloonTitle;
    int balloonSeconds = 10;
};

class TrayShell {
public:
    virtual ~TrayShell() = default;

    // Whether icons can be shown at all.
    virtual bool Available() = 0;
    virtual bool Add(const TrayIconRecord& record) = 0;
    virtual bool Modify(const TrayIconRecord& record) = 0;
    virtual bool Delete() = 0;
    // Sets the menu's entries, or (the same commands again) which of them
    // can be chosen.
    virtual void SetMenu(const std::vector<TrayMenuItem>& items) = 0;
    // One repeating timer; `tick` runs on the shell's loop.
    virtual void StartTimer(int intervalMs, std::function<void()> tick) = 0;
    virtual void StopTimer() = 0;
    // Runs `task` on the shell's loop soon; callable from any thread.
    virtual void Post(std::function<void()> task) = 0;
};

}  // namespace ZORVA
