// The real clock of a batch.
#include "server/converter/batch_clock.h"

#include <utility>

namespace vh::ferrox {

EventLoopClock::EventLoopClock()
{
    m_timer.setSingleShot(true);
    // A pause is never cut short: a coarse timer may fire up to 5 % early.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // The tick may book the next one: it runs from a copy taken off the slot first.
        std::function<void()> tick = std::exchange(m_tick, nullptr);
        if (tick)
            tick();
    });
}

void EventLoopClock::after(std::chrono::milliseconds delay, std::function<void()> tick)
{
    m_tick = std::move(tick);
    m_timer.start(std::max(delay, std::chrono::milliseconds(0)));
}

void EventLoopClock::cancel()
{
    m_timer.stop();
    m_tick = nullptr;
}

} // namespace vh::ferrox
