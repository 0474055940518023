#pragma once

#include <QString>

namespace tarnwick {

// The program's own temporary folder: $XDG_RUNTIME_DIR/tarnwick, else
// <system temp>/tarnwick-<uid>. Created with mode 0700; when it exists but is
// not a real folder owned by us with that mode, it is replaced (or, when it
// cannot be, a fresh private folder is made next to it). Every temporary file
// of the program is written inside it.
class TemporaryDirectory {
public:
    // Absolute path, created on first use; empty when no private folder can be made.
    static QString path();
    // Forget the cached path (tests that change the environment).
    static void resetForTesting();
};

} // namespace tarnwick
