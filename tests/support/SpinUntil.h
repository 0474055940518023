#pragma once

#include <chrono>
#include <functional>

namespace tarnwick::test {

// Runs the GUI event loop until `done()` holds or `timeout` has passed, and
// returns done(). The bound only keeps a broken test from hanging.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace tarnwick::test
