#pragma once

namespace tarnwick {

// Whether the program may post key events into other applications. When it
// may not, the caller shows its permission alert instead of pasting.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    virtual bool isTrusted() const = 0;
};

} // namespace tarnwick
