// The server-wide start queue: one batch at a time, in the order the requests came.
#include "server/converter/batch_scheduler.h"

#include "server/converter/converter.h"

#include <QMetaObject>

namespace vh::ferrox {

BatchScheduler::BatchScheduler(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &BatchScheduler::StartTimerProc);
}

void BatchScheduler::ScheduleStart(cPrinzoConverter* converter)
{
    m_pending.emplace_back(converter);
    arm();
}

void BatchScheduler::arm()
{
    if (!m_running && !m_pending.empty() && !m_timer.isActive())
        m_timer.start();
}

void BatchScheduler::StartTimerProc()
{
    // A tick during a batch (the timer fires inside the batch's waits) starts nothing: end()
    // re-arms once the batch is over.
    if (m_running)
        return;
    while (!m_pending.empty()) {
        QPointer<cPrinzoConverter> next = m_pending.front();
        m_pending.pop_front();
        if (!next) // released before its turn
            continue;
        // Late-bound, by name, as the client's own Start would be called.
        QMetaObject::invokeMethod(next.data(), "Start", Qt::DirectConnection);
        break;
    }
    arm();
}

bool BatchScheduler::isPending(const cPrinzoConverter* converter) const
{
    for (const QPointer<cPrinzoConverter>& waiting : m_pending)
        if (waiting.data() == converter)
            return true;
    return false;
}

bool BatchScheduler::begin()
{
    if (m_running)
        return false;
    m_running = true;
    return true;
}

void BatchScheduler::end()
{
    m_running = false;
    arm();
}

} // namespace vh::ferrox
