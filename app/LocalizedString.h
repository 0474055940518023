#pragma once

#include <QString>

namespace tarnwick {

// The user-visible text for a localisation key; the key itself when it has none.
QString localizedString(const char* key);

} // namespace tarnwick
