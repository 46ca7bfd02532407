// The server-wide start queue. Batches of all converters of one server run one at a time: a
// start request (StartBatch, ConvertFile, ConvertListOfFile, or a Start while another batch
// runs) is queued in arrival order, and a one-shot 1 ms timer starts the oldest one as soon as
// no batch is running. No request is lost, and no timer stays armed once the queue is empty.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>

namespace vh::ferrox {

class cPrinzoConverter;

class BatchScheduler : public QObject {
    Q_OBJECT
public:
    explicit BatchScheduler(QObject* parent = nullptr);

    // Queues a start of `converter` and arms the timer when no batch runs.
    void ScheduleStart(cPrinzoConverter* converter);
    // Whether a batch of any converter is running.
    bool busy() const { return m_running; }
    // Requests not yet started.
    std::size_t pending() const { return m_pending.size(); }
    // Whether `converter` has a request waiting its turn.
    bool isPending(const cPrinzoConverter* converter) const;
    bool timerArmed() const { return m_timer.isActive(); }

    // Called by a converter around its batch. begin() returns false when another batch runs.
    bool begin();
    void end();

private:
    void StartTimerProc();
    void arm();

    std::deque<QPointer<cPrinzoConverter>> m_pending;
    QTimer m_timer;
    bool m_running = false;
};

} // namespace vh::ferrox
