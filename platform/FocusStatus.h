#pragma once

namespace tarnwick {

// Whether the user asked the desktop not to be disturbed. The desktops the
// program runs on offer no common way to tell, so the default answers "not
// focused", as when the state cannot be read.
class FocusStatus {
public:
    virtual ~FocusStatus() = default;
    virtual bool isFocused() const { return false; }
};

} // namespace tarnwick
