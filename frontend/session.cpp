// The window's model: list rules, states, conversion and hand-off.
#include "frontend/session.h"

#include "server/wire/bus_path.h"

#include "frontend/documents.h"
#include "frontend/run_lock.h"

namespace vh::dropwell {

namespace {

// The server takes file names as bus text: valid UTF-8 crosses unchanged, other bytes as a file
// URL the server turns back into the same bytes (and names in its events the same way).
QString serverName(const QByteArray& path)
{
    return QString::fromStdString(ferrox::encodeBusPath(path.toStdString()));
}

} // namespace

DropwellSession::DropwellSession(Registry& registry, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
{
    m_handOffPoll.setObjectName("Timer1");
    connect(&m_handOffPoll, &QTimer::timeout, this, &DropwellSession::handOff);
}

DropwellSession::~DropwellSession() = default;

void DropwellSession::begin()
{
    m_converted = true;
    setBusy(false);
    m_mode = m_registry.GetAppData("Mode") == "Advanced" ? Mode::Advanced : Mode::Classic;
}

void DropwellSession::end(bool saveChoices)
{
    m_handOffPoll.stop();
    if (m_callMode == CallMode::Primary) {
        m_registry.SetAppData("File", "");
        m_registry.SetAppData(kActivationValue, "");
        releaseRun(m_registry);
    }
    if (saveChoices)
        m_registry.SetAppData("Mode", m_mode == Mode::Advanced ? "Advanced" : "Classic");
}

// ---- The list ----

bool DropwellSession::hasRoom() const
{
    return count() < kMaxDocuments;
}

void DropwellSession::append(const QByteArray& path)
{
    m_entries.append(path);
    emit entryInserted(count() - 1);
}

void DropwellSession::afterAdding()
{
    if (count() > 1)
        emit mailUsable(false);
}

QList<QByteArray> DropwellSession::admitAll(const QList<QByteArray>& documents)
{
    QList<QByteArray> named;
    for (const QByteArray& d : documents)
        if (!d.isEmpty())
            named << d;
    const Admission admission = admit(count(), named);
    for (const QByteArray& d : admission.taken)
        append(d);
    afterAdding();
    return admission.refused;
}

void DropwellSession::take(const QList<QByteArray>& documents)
{
    const QList<QByteArray> refused = admitAll(documents);
    if (!refused.isEmpty())
        emit documentsRefused(refused);
}

void DropwellSession::drop(const QList<QByteArray>& files)
{
    if (m_busy || !m_converter || files.isEmpty())
        return;
    const Admission admission = admit(count(), files);
    for (const QByteArray& file : admission.taken) {
        if (m_converter->IsValidFile(serverName(file))) {
            append(file);
            m_converted = false;
        }
    }
    afterAdding();
    // Said once the drop has ended: a box inside the drop would hold the file manager that
    // dragged until it is closed.
    if (!admission.refused.isEmpty())
        QTimer::singleShot(0, this, [this, refused = admission.refused] { emit documentsRefused(refused); });
}

void DropwellSession::addChosen(const QByteArray& path, int row)
{
    if (row < 0 || row > count())
        row = count();
    m_entries.insert(row, path);
    emit entryInserted(row);
    m_converted = false;
    afterAdding();
}

void DropwellSession::removeAt(int row)
{
    if (row < 0 || row >= count())
        return;
    m_entries.removeAt(row);
    emit entryRemoved(row);
    if (count() == 0)
        m_converted = true;
    if (count() < 2)
        emit mailUsable(true);
}

void DropwellSession::clear()
{
    m_entries.clear();
    emit entriesCleared();
    emit mailUsable(true);
}

int DropwellSession::move(int row, Move move)
{
    const int last = count() - 1;
    if (row < 0 || row > last)
        return -1;
    if ((move == Move::First || move == Move::Previous) && row == 0)
        return -1;
    if ((move == Move::Next || move == Move::Last) && row == last)
        return -1;
    int target = 0;
    switch (move) {
    case Move::First:
        target = 0;
        break;
    case Move::Previous:
        target = row - 1;
        break;
    case Move::Next:
        target = row + 1;
        break;
    case Move::Last:
        target = last;
        break;
    }
    m_entries.move(row, target);
    emit entryMoved(row, target);
    return target;
}

// ---- States ----

void DropwellSession::setBusy(bool busy)
{
    m_busy = busy;
    emit busyChanged(busy);
}

// ---- Conversion ----

void DropwellSession::attach(Converter* converter)
{
    if (m_converter)
        disconnect(m_converter, nullptr, this, nullptr);
    m_converter = converter;
    if (!converter)
        return;
    connect(converter, &Converter::EndConvertion, this, &DropwellSession::onDocumentConverted);
    connect(converter, &Converter::BatchTerminated, this, &DropwellSession::onBatchTerminated);
    connect(
        converter, &Converter::OnProgress, this, [this](short percent) { emit progressChanged(percent); });
    connect(converter, &Converter::ServerLost, this, &DropwellSession::onServerLost);
}

DropwellSession::Start DropwellSession::convert(const ConversionOptions& options)
{
    if (m_busy || !m_converter || count() == 0)
        return Start::Nothing;
    if (m_converted)
        return Start::AlreadyConverted;
    m_converted = true;
    m_merging = options.merge;
    m_mergedPath.clear();
    setBusy(true);
    emit progressChanged(0.1);
    m_converter->setQuality(options.quality);
    m_converter->setAutolaunch(options.show);
    m_converter->setEMail(options.mail);
    if (options.merge) {
        QStringList all;
        for (const QByteArray& e : m_entries)
            all << serverName(e);
        m_converter->ConvertListOfFile(all, QString(), false);
    } else {
        m_converter->ClearListOfFile();
        for (const QByteArray& e : m_entries)
            m_converter->AddFile(serverName(e), QString());
        m_converter->StartBatch();
    }
    return Start::Started;
}

void DropwellSession::onDocumentConverted(const QString& src, const QString& dst, bool convertOk)
{
    if (!convertOk) {
        emit documentFailed(m_converter ? m_converter->ErrLibelle() : QString());
    } else {
        emit documentConverted(dst);
        // Every entry equal to the source goes, however many there are: the count is re-read
        // after each removal.
        for (int i = 0; i < count();) {
            if (serverName(m_entries[i]) == src) {
                if (m_merging && i == 0)
                    m_mergedPath = dst;
                m_entries.removeAt(i);
                emit entryRemoved(i);
            } else {
                ++i;
            }
        }
    }
    afterAdding();
}

void DropwellSession::onBatchTerminated()
{
    if (m_merging && !m_mergedPath.isEmpty())
        emit mergedDocumentReady(m_mergedPath);
    emit progressChanged(100);
    setBusy(false);
    m_converted = m_converter && m_converter->ErrType() == 0;
    emit conversionEnded(m_converted ? Outcome::Converted : Outcome::Failed);
}

void DropwellSession::onServerLost()
{
    // No BatchTerminated will come: leave the busy state so the list can be converted again
    // once a new server has started.
    const bool wasBusy = m_busy;
    setBusy(false);
    emit progressChanged(0);
    attach(nullptr);
    if (wasBusy)
        m_converted = false;
    emit serverLost(wasBusy);
    if (wasBusy)
        emit conversionEnded(Outcome::Failed);
}

// ---- Hand-off ----

void DropwellSession::handOff()
{
    // The refusal box of an earlier tick is still open: its event loop runs this timer too.
    if (m_handingOff)
        return;
    // A cheap look first; the read-and-empty is one step, so nothing written meanwhile is lost.
    if (m_registry.GetAppData("File").empty())
        return;
    const std::string text
        = m_registry.ExchangeAppData("File", [](const std::string&) { return std::string(); });
    if (text.empty())
        return;
    // The token goes with the documents read: a launch writes it before them.
    const std::string token
        = m_registry.ExchangeAppData(kActivationValue, [](const std::string&) { return std::string(); });
    m_handingOff = true;
    m_converted = false;
    emit raiseRequested(QByteArray::fromStdString(token));
    const QList<QByteArray> documents = splitHandOff(text);
    const QList<QByteArray> refused = admitAll(documents);
    emit documentsHandedOff(documents);
    if (!refused.isEmpty())
        emit documentsRefused(refused);
    m_handingOff = false;
}

} // namespace vh::dropwell
