#pragma once

#include "app/AppShell.h"

#include <QPointer>

namespace tarnwick {

class AppDelegate;

// The program's windows and messages as far as they exist: the status item
// and the alerts go through the delegate; the panel and the standalone
// window are not there yet, so requests for them do nothing.
class ProgramShell final : public AppShell {
public:
    void setDelegate(AppDelegate* delegate) { m_delegate = delegate; }

    bool isFloatPanelVisible() const override { return false; }
    bool isFloatPanelKeyWindow() const override { return false; }
    void showPanel(AppearPosition) override {}
    void hidePanel(bool) override {}
    void hidePanelImmediately() override {}
    bool isStandaloneWindowKeyWindow() const override { return false; }
    void orderStandaloneWindowFront(bool) override {}
    void highlightStatusItemButton() override;
    void setStatusItemButtonAlpha(double alpha) override;
    void setMenuKeyEquivalent(ShortcutKey, const std::optional<QKeyCombination>&) override {}
    void showHUD(const QString&) override {}
    void showAccessibilityPermissionAlert() override {}
    void showRemoveAllItemsAlert() override;

private:
    QPointer<AppDelegate> m_delegate;
};

} // namespace tarnwick
