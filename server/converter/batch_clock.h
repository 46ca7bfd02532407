// The time source of a converter's batch: what time it is, and one tick at a time handed back to
// the event loop after a delay. The batch's waits (the printer still busy with an earlier job, the
// PDF not reported yet, the pause between documents) are states that end on such a tick, so the
// server answers bus calls between them. Tests drive a batch with a hand-wound twin.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace vh::ferrox {

class BatchClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~BatchClock() = default;
    virtual TimePoint now() const = 0;
    // Calls `tick` once, from the event loop, after `delay`. A tick already booked is dropped.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> tick) = 0;
    // Drops the booked tick, if any.
    virtual void cancel() = 0;
};

// The real clock: steady time and a single-shot timer on the owning thread's event loop.
class EventLoopClock : public BatchClock {
public:
    EventLoopClock();
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void after(std::chrono::milliseconds delay, std::function<void()> tick) override;
    void cancel() override;

private:
    QTimer m_timer;
    std::function<void()> m_tick;
};

} // namespace vh::ferrox
