#include "app/LocalizedString.h"

#include <cstring>

namespace tarnwick {

namespace {

struct Entry {
    const char* key;
    const char* text;
};

const Entry kEnglish[] = {
    {"common.open", "Open"},
    {"common.open-with-%@", "Open with %@"},
    {"common.open-file-with-%@", "Open File with %@"},
    {"menu.edit-title", "Edit Title"},
    {"menu.add-title", "Add Title"},
    {"tarnwick.%d-items-copied", "%d Items Copied"},
    {"tarnwick.clipboard-is-emptied", "Clipboard is Emptied"},
};

} // namespace

QString localizedString(const char* key)
{
    for (const Entry& entry : kEnglish)
        if (std::strcmp(entry.key, key) == 0)
            return QString::fromUtf8(entry.text);
    return QString::fromUtf8(key);
}

} // namespace tarnwick
