/*
 * Passes status item and alert requests on to the delegate, held in a QPointer, so calls before
 * setDelegate or after the delegate's destruction do nothing.
 */
#include "app/ProgramShell.h"

#include "app/AppDelegate.h"
#include "app/StatusItem.h"

namespace tarnwick {

void ProgramShell::highlightStatusItemButton()
{
    if (m_delegate && m_delegate->statusItem())
        m_delegate->statusItem()->highlight();
}

void ProgramShell::setStatusItemButtonAlpha(double alpha)
{
    if (m_delegate && m_delegate->statusItem())
        m_delegate->statusItem()->setAlpha(alpha);
}

void ProgramShell::showRemoveAllItemsAlert()
{
    if (m_delegate)
        m_delegate->showRemoveAllItemsAlert();
}

} // namespace tarnwick
