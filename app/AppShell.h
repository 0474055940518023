#pragma once

#include "app/ShortcutKey.h"

#include <QKeyCombination>
#include <QString>

#include <optional>

namespace tarnwick {

// The windows, menu items and on-screen messages that the delegate drives
// from pasting and shortcuts. The panel, the status item and the alerts
// implement it as they land; tests record the calls. GUI thread only.
class AppShell {
public:
    // Where the floating panel appears (the "appearPosition" setting).
    enum class AppearPosition { statusItem = 0, cursor = 1, lastPosition = 2 };

    virtual ~AppShell() = default;

    // The floating panel: absent until first shown.
    virtual bool isFloatPanelVisible() const = 0;
    virtual bool isFloatPanelKeyWindow() const = 0;
    virtual void showPanel(AppearPosition position) = 0;
    // Hides the panel unless it is pinned.
    virtual void hidePanel(bool animated) = 0;
    // Orders the panel out at once, pinned or not.
    virtual void hidePanelImmediately() = 0;

    // The standalone window, while it is open.
    virtual bool isStandaloneWindowKeyWindow() const = 0;
    // Brings it to the front without activating the program; with
    // moveToMouse its top-left corner goes to the mouse first.
    virtual void orderStandaloneWindowFront(bool moveToMouse) = 0;

    virtual void highlightStatusItemButton() = 0;
    virtual void setStatusItemButtonAlpha(double alpha) = 0;

    // The key equivalent of the menu item for resetState, showPreviousList,
    // showNextList or quickSelectList; none clears it. Absent items are skipped.
    virtual void setMenuKeyEquivalent(ShortcutKey menuItem, const std::optional<QKeyCombination>& keyEquivalent) = 0;

    // A short message in the middle of the screen (hidden after 0.5 s).
    virtual void showHUD(const QString& title) = 0;
    virtual void showAccessibilityPermissionAlert() = 0;
    // Asks before every item is removed.
    virtual void showRemoveAllItemsAlert() = 0;
};

// A shell without windows: every request does nothing, nothing is shown.
class NullAppShell : public AppShell {
public:
    bool isFloatPanelVisible() const override { return false; }
    bool isFloatPanelKeyWindow() const override { return false; }
    void showPanel(AppearPosition) override {}
    void hidePanel(bool) override {}
    void hidePanelImmediately() override {}
    bool isStandaloneWindowKeyWindow() const override { return false; }
    void orderStandaloneWindowFront(bool) override {}
    void highlightStatusItemButton() override {}
    void setStatusItemButtonAlpha(double) override {}
    void setMenuKeyEquivalent(ShortcutKey, const std::optional<QKeyCombination>&) override {}
    void showHUD(const QString&) override {}
    void showAccessibilityPermissionAlert() override {}
    void showRemoveAllItemsAlert() override {}
};

} // namespace tarnwick
