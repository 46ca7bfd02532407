/*
 * Runs a fresh QEventLoop for one tick at a time, quit by a single-shot timer, until done() holds
 * or limit passes; the result is one last done().
 */
#include "testing/turn_events.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace vh::testing {

bool turnEventsUntil(
    const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds tick)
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
