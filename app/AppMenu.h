#pragma once

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QObject;
class QWidget;

namespace tarnwick {

// A menu as plain values: titles, actions (first-responder selectors such as
// "onTogglePauseAndResumeTarnwick:"), tags, check states and submenus. Built
// fresh for every opening, shown by whatever hosts it.
struct AppMenuItem {
    QString title;
    QString action; // empty: no action (a submenu's own item, a separator)
    int tag = 0;
    bool checked = false;
    bool separator = false;
    QList<AppMenuItem> submenu;

    static AppMenuItem separatorItem()
    {
        AppMenuItem item;
        item.separator = true;
        return item;
    }
};

struct AppMenu {
    QList<AppMenuItem> items;

    // The first item with this action, searching submenus too; nullptr when none.
    const AppMenuItem* find(const QString& action) const;
};

// Replaces the entries of `menu` with the model's; choosing an entry calls
// `perform(action, tag)`.
void fillQMenu(QMenu* menu, const AppMenu& model, const std::function<void(const QString& action, int tag)>& perform);

} // namespace tarnwick
