#pragma once

#include "app/AppShell.h"

#include <QPointer>

namespace tarnwick {

class AppDelegate;

// The program's windows and messages as far as they exist: the status item
// and the alerts go through the delegate; the panel and the standalone
// window are not there yet, so requests for them do nothing.
class ProgramShell final : public NullAppShell {
public:
    void setDelegate(AppDelegate* delegate) { m_delegate = delegate; }

    void highlightStatusItemButton() override;
    void setStatusItemButtonAlpha(double alpha) override;
    void showRemoveAllItemsAlert() override;

private:
    QPointer<AppDelegate> m_delegate;
};

} // namespace tarnwick
