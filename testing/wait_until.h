// Waiting in a test for something another process or thread does: the condition is asked again
// every `poll` until it holds or `limit` has passed. A test that needs the Qt event loop turning
// while it waits passes a condition that turns it (`QCoreApplication::processEvents()`).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vh::testing {

inline bool waitUntil(const std::function<bool()>& condition,
    std::chrono::milliseconds limit = std::chrono::seconds(60),
    std::chrono::milliseconds poll = std::chrono::milliseconds(50))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace vh::testing
