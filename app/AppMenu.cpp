/*
 * Turns a menu held as plain values into live QMenu entries, and finds an item by its action. Both
 * walk the item tree by recursion, one call per submenu. A chosen entry reports through the
 * perform callback and needs nothing from the model by then.
 */
#include "app/AppMenu.h"

#include <QAction>
#include <QMenu>

namespace tarnwick {

namespace {

// Depth first: an item is tested before its own submenu, and that submenu before the next sibling.
// The result points into the given list, so it lasts only while that list is unchanged.
const AppMenuItem* findIn(const QList<AppMenuItem>& items, const QString& action)
{
    for (const AppMenuItem& item : items) {
        if (!item.separator && item.action == action)
            return &item;
        if (const AppMenuItem* found = findIn(item.submenu, action))
            return found;
    }
    return nullptr;
}

void fill(QMenu* menu, const QList<AppMenuItem>& items, const std::function<void(const QString&, int)>& perform)
{
    for (const AppMenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        if (!item.submenu.isEmpty()) {
            // An item with a submenu serves only as its title here; its own action, tag and check
            // state are not used.
            fill(menu->addMenu(item.title), item.submenu, perform);
            continue;
        }
        QAction* action = menu->addAction(item.title);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        const QString selector = item.action;
        const int tag = item.tag;
        // The lambda holds copies, since the model may be gone when the entry is chosen.
        QObject::connect(action, &QAction::triggered, menu, [perform, selector, tag] { perform(selector, tag); });
    }
}

} // namespace

const AppMenuItem* AppMenu::find(const QString& action) const
{
    return findIn(items, action);
}

void fillQMenu(QMenu* menu, const AppMenu& model, const std::function<void(const QString&, int)>& perform)
{
    menu->clear();
    fill(menu, model.items, perform);
}

} // namespace tarnwick
