#pragma once
// One icon in the notification area, kept through a TrayShell: adding,
// changing, hiding and removing it, its tooltip and balloons, the menu and its
// default command, re-adding it after the desktop's tray comes back, and an
// icon animation. Single-threaded: everything runs on the shell's loop.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tray/TrayShell.h"

namespace ZORVA {

class SystemTray {
public:
    static constexpr size_t kTooltipBytes = 127;
    static constexpr size_t kBalloonTextBytes = 255;
    static constexpr size_t kBalloonTitleBytes = 63;

    // `secondsNow` is the animation's clock (steady seconds unless injected).
    explicit SystemTray(TrayShell& shell, std::function<int64_t()> secondsNow = nullptr);
    // Removes the icon and stops the animation.
    ~SystemTray();
    SystemTray(const SystemTray&) = delete;
    SystemTray& operator=(const SystemTray&) = delete;

    // False when the shell has no notification area, or the icon could not be added.
    bool Create(const std::string& tooltip, const std::string& icon, const std::vector<TrayMenuItem>& menu,
                bool hidden, const std::string& balloonText = "", const std::string& balloonTitle = "",
                int balloonSeconds = 10);
    bool ShowBalloon(const std::string& text, const std::string& title, int seconds);
    bool DeleteIcon();
    bool AddIcon();
    bool RecreateIcon();
    bool ShowIcon();
    bool HideIcon();
    bool SetIcon(const std::string& icon);
    bool SetTooltip(const std::string& text);
    // Whether the entry of `command` can be chosen; false when there is none.
    bool SetMenuEnabled(int command, bool enabled);
    // The command run by activating the icon: a menu position (`byPosition`) or a command id.
    bool SetDefaultMenuItem(int item, bool byPosition);
    // 0 when the default names no menu entry.
    int DefaultCommand() const;
    // The desktop's tray came back (re-created): the icon is added again when
    // it is due (after a failed add, or after an earlier re-add).
    void ReAddIcon();

    bool SetAnimationIcons(const std::vector<std::string>& icons);
    // Steps through the icons every `intervalMs`; ends after `durationSeconds` (0: never).
    bool StartAnimation(int intervalMs, int durationSeconds);
    bool StepAnimation();
    bool StopAnimation();

    bool IsEnabled() const { return enabled; }
    bool IsHidden() const { return hidden; }
    bool IsRemoved() const { return removed; }
    bool NeedsReAdd() const { return reAdd; }
    bool IsAnimating() const { return animating; }
    const TrayIconRecord& Record() const { return record; }

    // The longest start of `text` of at most `maxBytes` that ends on a UTF-8
    // character boundary.
    static std::string CutUtf8(const std::string& text, size_t maxBytes);

private:
    void OnTimer();

    TrayShell& shell;
    std::function<int64_t()> secondsNow;
    TrayIconRecord record;
    TrayIconRecord created;  // as first added, for re-adding
    std::vector<TrayMenuItem> menu;
    bool enabled = false;
    bool hidden = true;
    bool removed = true;
    bool reAdd = false;
    bool hiddenByRequest = false;
    int defaultItem = 0;
    bool defaultByPosition = true;
    std::vector<std::string> animationIcons;
    bool animating = false;
    size_t animationIndex = 0;
    int64_t animationStart = 0;
    int animationDuration = 0;
    std::string iconBeforeAnimation;
};

}  // namespace ZORVA
