/*
 * Keeps the wanted state of one tray icon and passes changes on to the shell. Create must succeed
 * in finding a tray before other calls reach the shell. `record` holds the current look, and
 * changes made while the icon is hidden are stored there until it is shown. A removed icon is also
 * marked hidden, which lets the setters test `hidden` alone. The animation works through the same
 * icon setter, driven by the shell's timer.
 */
#include "tray/SystemTray.h"

#include <chrono>
#include <utility>

namespace ZORVA {

SystemTray::SystemTray(TrayShell& shellIn, std::function<int64_t()> clock) : shell(shellIn), secondsNow(std::move(clock)) {
    if (!secondsNow) {
        secondsNow = [] {
            return static_cast<int64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
                    .count());
        };
    }
}

SystemTray::~SystemTray() {
    // The timer's callback holds `this`, so it must be stopped before the object goes.
    if (animating) shell.StopTimer();
    animationIcons.clear();
    DeleteIcon();
}

std::string SystemTray::CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool SystemTray::Create(const std::string& tooltip, const std::string& icon, const std::vector<TrayMenuItem>& items,
                        bool hide, const std::string& balloonText, const std::string& balloonTitle,
                        int balloonSeconds) {
    if (!shell.Available()) {
        enabled = false;
        return false;
    }
    enabled = true;
    menu = items;
    shell.SetMenu(menu);
    record = TrayIconRecord();
    record.icon = icon;
    record.tooltip = CutUtf8(tooltip, kTooltipBytes);
    record.balloonText = CutUtf8(balloonText, kBalloonTextBytes);
    record.balloonTitle = CutUtf8(balloonTitle, kBalloonTitleBytes);
    record.balloonSeconds = balloonSeconds;
    record.hidden = hide;
    hiddenByRequest = hide;
    // The copy for re-adding carries no balloon text, so the first balloon is not repeated when
    // the icon comes back.
    created = record;
    created.balloonText.clear();
    created.balloonTitle.clear();
    const bool added = shell.Add(record);
    hidden = !added || hide;
    removed = !added;
    // A failed add leaves the icon marked hidden and removed, and due for ReAddIcon.
    // `hiddenByRequest` keeps what the caller asked for, which `hidden` can no longer tell.
    reAdd = !added;
    record.balloonText.clear();
    record.balloonTitle.clear();
    return added;
}

bool SystemTray::ShowBalloon(const std::string& text, const std::string& title, int seconds) {
    if (!enabled) return false;
    record.balloonText = CutUtf8(text, kBalloonTextBytes);
    record.balloonTitle = CutUtf8(title, kBalloonTitleBytes);
    record.balloonSeconds = seconds;
    const bool shown = shell.Modify(record);
    // Later changes must not show the balloon again.
    record.balloonText.clear();
    record.balloonTitle.clear();
    return shown;
}

bool SystemTray::DeleteIcon() {
    // An icon deleted on purpose must not return with the desktop's tray, even when the shell's
    // Delete fails.
    reAdd = false;
    if (enabled && !removed && shell.Delete()) {
        hidden = true;
        removed = true;
    }
    // True also when the icon was already gone or never added.
    return removed;
}

bool SystemTray::AddIcon() {
    if (!removed) DeleteIcon();
    if (enabled) {
        // Work on a copy, so that a refused add leaves `record` unchanged. Adding always asks for
        // a visible icon and, on success, forgets an earlier request to hide.
        TrayIconRecord adding = record;
        adding.hidden = false;
        if (shell.Add(adding)) {
            record.hidden = false;
            hidden = false;
            removed = false;
            hiddenByRequest = false;
        } else {
            reAdd = true;
        }
    }
    return !removed;
}

bool SystemTray::RecreateIcon() {
    DeleteIcon();
    return AddIcon();
}

bool SystemTray::ShowIcon() {
    // A successful add already makes the icon visible, so the next line returns. After a failed
    // one `removed` is still set and the result is false.
    if (removed) AddIcon();
    if (!hidden) return true;
    if (!enabled || removed) return false;
    TrayIconRecord showing = record;
    showing.hidden = false;
    if (shell.Modify(showing)) {
        record.hidden = false;
        hidden = false;
        hiddenByRequest = false;
    }
    return !hidden;
}

bool SystemTray::HideIcon() {
    // Nothing is visible in these cases, so hiding counts as done.
    if (!enabled || removed || hidden) return true;
    TrayIconRecord hiding = record;
    hiding.hidden = true;
    hidden = shell.Modify(hiding);
    if (hidden) {
        record.hidden = true;
        hiddenByRequest = true;
    }
    return hidden;
}

bool SystemTray::SetIcon(const std::string& icon) {
    if (!enabled) return false;
    record.icon = icon;
    // A hidden icon only has its record updated; ShowIcon or AddIcon sends the new value later.
    return hidden ? true : shell.Modify(record);
}

bool SystemTray::SetTooltip(const std::string& text) {
    if (!enabled) return false;
    record.tooltip = CutUtf8(text, kTooltipBytes);
    return hidden ? true : shell.Modify(record);
}

bool SystemTray::SetMenuEnabled(int command, bool enabled) {
    for (TrayMenuItem& item : menu) {
        if (item.command != command) continue;
        if (item.enabled != enabled) {
            item.enabled = enabled;
            // The shell takes the menu as a whole, so it is sent only on a real change. The
            // parameter shadows the member, hence `this->`.
            if (this->enabled) shell.SetMenu(menu);
        }
        return true;
    }
    return false;
}

bool SystemTray::SetDefaultMenuItem(int item, bool byPosition) {
    defaultItem = item;
    defaultByPosition = byPosition;
    return !menu.empty();
}

int SystemTray::DefaultCommand() const {
    if (!defaultByPosition) return defaultItem;
    // A position is resolved against the menu at each call. With commands 110, 111, 105, position
    // 0 gives 110 and position 3 gives 0. A command id is returned above without a lookup.
    if (defaultItem < 0 || defaultItem >= static_cast<int>(menu.size())) return 0;
    return menu[static_cast<size_t>(defaultItem)].command;
}

void SystemTray::ReAddIcon() {
    // An icon whose add failed is also marked hidden; only an icon hidden on
    // request stays away.
    if (!enabled || !reAdd || hiddenByRequest) return;
    TrayIconRecord adding = created;
    // Icon and tooltip may have changed since Create, so the current ones replace those first
    // added.
    adding.icon = record.icon;
    adding.tooltip = record.tooltip;
    const bool added = shell.Add(adding);
    hidden = !added;
    removed = !added;
    reAdd = added;
}

bool SystemTray::SetAnimationIcons(const std::vector<std::string>& icons) {
    if (icons.empty()) return false;
    animationIcons = icons;
    return true;
}

bool SystemTray::StartAnimation(int intervalMs, int durationSeconds) {
    if (animationIcons.empty() || intervalMs <= 0) return false;
    // Stopping a running animation first puts the original icon back in `record`; otherwise one of
    // its frames would be saved below as the icon to restore.
    if (animating) StopAnimation();
    animationIndex = 0;
    animationStart = secondsNow();
    animationDuration = durationSeconds;
    iconBeforeAnimation = record.icon;
    animating = true;
    shell.StartTimer(intervalMs, [this] { OnTimer(); });
    return true;
}

bool SystemTray::StepAnimation() {
    if (animationIcons.empty()) return false;
    // The index advances before the icon is set, so three icons are shown in the order 1, 2, 0.
    animationIndex = (animationIndex + 1) % animationIcons.size();
    return SetIcon(animationIcons[animationIndex]);
}

bool SystemTray::StopAnimation() {
    if (!animating) return false;
    shell.StopTimer();
    animating = false;
    return SetIcon(iconBeforeAnimation);
}

void SystemTray::OnTimer() {
    // Whole seconds and a strict comparison: a 10-second animation begun at 100 still steps at 110
    // and stops on the first tick from 111 on. A duration of 0 or less never ends it.
    if (animationDuration > 0 && secondsNow() - animationStart > animationDuration) {
        StopAnimation();
    } else {
        StepAnimation();
    }
}

}  // namespace ZORVA
