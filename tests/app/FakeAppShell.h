/*
 * Stands in for the application's windows, so delegate tests can run without a display. Commands
 * append to one shared list, which lets a test check their order across panel, window and alerts.
 * The panel calls also change the visibility that the delegate reads back, while the key-window
 * flags change only when a test sets them.
 */
#pragma once

#include "app/AppShell.h"

#include <QHash>
#include <QStringList>

namespace tarnwick::test {

// Windows and messages without a screen: what the delegate asked for is
// recorded, in order, as short texts ("hidePanel animated", "hud <title>").
class FakeAppShell final : public AppShell {
public:
    bool isFloatPanelVisible() const override { return panelVisible; }
    bool isFloatPanelKeyWindow() const override { return panelKey; }
    void showPanel(AppearPosition position) override
    {
        calls.append(QStringLiteral("showPanel %1").arg(int(position)));
        panelVisible = true;
    }
    // Hidden at once even when animated, so a test sees the final state without waiting.
    void hidePanel(bool animated) override
    {
        calls.append(animated ? QStringLiteral("hidePanel animated") : QStringLiteral("hidePanel"));
        panelVisible = false;
    }
    void hidePanelImmediately() override
    {
        calls.append(QStringLiteral("hidePanelImmediately"));
        panelVisible = false;
    }
    bool isStandaloneWindowKeyWindow() const override { return standaloneKey; }
    void orderStandaloneWindowFront(bool moveToMouse) override
    {
        calls.append(moveToMouse ? QStringLiteral("standaloneFront toMouse") : QStringLiteral("standaloneFront"));
    }
    void highlightStatusItemButton() override { calls.append(QStringLiteral("highlightStatusItem")); }
    void setStatusItemButtonAlpha(double alpha) override { statusItemAlpha = alpha; }
    // Kept out of the call list; the last value for each menu item wins. An entry holding no key
    // means the shortcut was cleared, while a missing entry means it was never set.
    void setMenuKeyEquivalent(ShortcutKey menuItem, const std::optional<QKeyCombination>& keyEquivalent) override
    {
        menuKeyEquivalents.insert(menuItem.rawValue(), keyEquivalent);
    }
    void showHUD(const QString& title) override { calls.append(QStringLiteral("hud ") + title); }
    void showAccessibilityPermissionAlert() override { calls.append(QStringLiteral("accessibilityAlert")); }
    void showRemoveAllItemsAlert() override { calls.append(QStringLiteral("removeAllItemsAlert")); }

    // Starts as shown and key, so a test of the hidden state has to clear these first.
    bool panelVisible = true;
    bool panelKey = true;
    bool standaloneKey = false;
    // Outside the 0 to 1 range of an alpha, so it shows that none has been set yet.
    double statusItemAlpha = -1;
    QHash<QString, std::optional<QKeyCombination>> menuKeyEquivalents;
    QStringList calls;
};

} // namespace tarnwick::test
