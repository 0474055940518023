/*
 * Shows an alert as a message box, blocks until it is answered, and returns firstButtonReturn plus
 * the position of the chosen button in the alert's list.
 */
#include "app/MessageBoxAlertService.h"

#include <QMessageBox>
#include <QPushButton>

namespace tarnwick {

int MessageBoxAlertService::runModal(const Alert& alert)
{
    QMessageBox box;
    switch (alert.style) {
    case Style::warning: box.setIcon(QMessageBox::Warning); break;
    case Style::informational: box.setIcon(QMessageBox::Information); break;
    case Style::critical: box.setIcon(QMessageBox::Critical); break;
    }
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    box.setWindowModality(Qt::ApplicationModal);
    QList<QAbstractButton*> buttons;
    // An alert without buttons gets a single OK, so the list is never empty and first() below is
    // valid.
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (const QString& title : titles)
        buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.setDefaultButton(static_cast<QPushButton*>(buttons.first()));
    box.exec();
    // The position is -1 when no listed button was clicked. With three buttons, a click on the
    // second gives firstButtonReturn + 1.
    const int chosen = int(buttons.indexOf(box.clickedButton()));
    // Closing the box counts as the last button (cancel).
    return firstButtonReturn + (chosen < 0 ? int(buttons.size()) - 1 : chosen);
}

} // namespace tarnwick
