// Waiting in a test that needs Qt's event loop turning meanwhile (bus replies, signals, timers):
// the loop turns in slices of `tick` until the condition holds or `limit` has passed.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace vh::testing {

inline bool turnEventsUntil(const std::function<bool()>& done,
    std::chrono::milliseconds limit = std::chrono::seconds(10),
    std::chrono::milliseconds tick = std::chrono::milliseconds(5))
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QEventLoop loop;
        QTimer::singleShot(tick, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

} // namespace vh::testing
