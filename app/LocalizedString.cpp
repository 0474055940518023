/*
 * Looks up user-visible English text by key in a table built into the program. The search runs
 * from the top and stops at the first match, so a second entry with the same key would have no
 * effect. A key without an entry comes back as its own text, which keeps a forgotten entry visible
 * on screen.
 */
#include "app/LocalizedString.h"

#include <cstring>

namespace tarnwick {

namespace {

struct Entry {
    const char* key;
    const char* text;
};

// Keys are compared byte by byte, so case, dots and dashes must match exactly. Placeholders such
// as %@ and %d come back untouched, and the caller has to fill them in.
const Entry kEnglish[] = {
    {"common.open", "Open"},
    {"common.open-with-%@", "Open with %@"},
    {"common.open-file-with-%@", "Open File with %@"},
    {"menu.edit-title", "Edit Title"},
    {"menu.add-title", "Add Title"},
    {"tarnwick.%d-items-copied", "%d Items Copied"},
    {"tarnwick.clipboard-is-emptied", "Clipboard is Emptied"},
    {"menu.stop-monitoring-clipboard", "Stop Monitoring Clipboard"},
    {"menu.resume-monitoring-clipboard", "Resume Monitoring Clipboard"},
    {"menu.clipboard-monitoring-interval", "Clipboard Monitoring Interval"},
    {"menu.very-frequent", "Very Frequent (0.1 Second)"},
    {"menu.frequent", "Frequent (0.5 Second)"},
    {"menu.normal", "Normal (1 Second)"},
    {"menu.database-view", "Database View"},
    {"menu.settings...", "Settings..."},
    {"menu.start-at-login", "Start at Login"},
    {"settings.about", "About"},
    {"general.send-feedback", "Send Feedback"},
    {"menu.quit", "Quit"},
    {"common.ok-for-sure", "OK"},
    {"common.cancel", "Cancel"},
    {"common.ok", "OK"},
    {"tarnwick.clean-items-warning-title", "⚠️ All items will be removed ⚠️"},
    {"tarnwick.clean-items-warning-description", "The items can not be recovered if you continue to remove."},
    {"tarnwick.reset-database-warning-title", "⚠️ The database will be reset ⚠️"},
    {"tarnwick.reset-database-warning-description", "The database can not be recovered if you continue to reset."},
    {"common.set-auto-start-failed", "Launch at login could not be changed"},
};

} // namespace

// The key must not be null, since strcmp reads it. For example "menu.quit" gives "Quit".
QString localizedString(const char* key)
{
    for (const Entry& entry : kEnglish)
        if (std::strcmp(entry.key, key) == 0)
            return QString::fromUtf8(entry.text);
    return QString::fromUtf8(key);
}

} // namespace tarnwick
