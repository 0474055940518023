#pragma once

#include <QDateTime>
#include <QString>

#include <future>
#include <optional>

namespace tarnwick {

// Removes every regular file of the program's temporary folder that nobody
// has read for more than a day. Folders stay, also when they end up empty;
// hidden files and whatever lies in hidden folders are left alone; symlinks
// are never followed. Logs each removal and a summary under "AppDelegate".
void cleanTemporaryFolder();
// The same over `folder`; `now` is by default the clock's time once the
// folder has been opened.
void cleanTemporaryFolder(const QString& folder, std::optional<QDateTime> now = std::nullopt);

// Starts cleanTemporaryFolder() on a background thread of idle priority and
// returns at once. Callers may drop the future; tests wait on it.
std::future<void> cleanTemporaryFolderInBackground();
std::future<void> cleanTemporaryFolderInBackground(const QString& folder);

} // namespace tarnwick
