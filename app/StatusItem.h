#pragma once

#include "app/AppMenu.h"

#include <functional>

namespace tarnwick {

// The program's icon in the desktop's tray. GUI thread only.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // Shows the icon; false when the desktop has no tray to show it in yet
    // (it shows once one appears).
    virtual bool show() = 0;
    // One turn of the icon.
    virtual void spin() = 0;
    // 1 normal, lower dims it (monitoring paused).
    virtual void setAlpha(double alpha) = 0;
    virtual void highlight() = 0;
    // A left click opens the panel; the menu is asked for when it opens.
    std::function<void()> onActivate;
    std::function<AppMenu()> makeMenu;
    std::function<void(const QString& action, int tag)> perform;
};

} // namespace tarnwick
