/*
 * Answers whether accessibility access is granted from a flag that tests set.
 */
#pragma once

#include "platform/Accessibility.h"

namespace tarnwick {

class FakeAccessibility final : public Accessibility {
public:
    bool isTrusted() const override { return trusted; }
    bool trusted = true;
};

} // namespace tarnwick
