// Waiting in a test that needs Qt's event loop turning meanwhile (bus replies, signals, timers):
// the loop turns in slices of `tick` until the condition holds or `limit` has passed.
#pragma once

#include <chrono>
#include <functional>

namespace vh::testing {

bool turnEventsUntil(const std::function<bool()>& done,
    std::chrono::milliseconds limit = std::chrono::seconds(10),
    std::chrono::milliseconds tick = std::chrono::milliseconds(5));

} // namespace vh::testing
