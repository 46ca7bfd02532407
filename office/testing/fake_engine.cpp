// The fake engine: documents as numbers with a kind, renderings as small files.
#include "office/testing/fake_engine.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace vh::office::testing {

namespace errors = automation::errors;

std::vector<std::string> FakeEngineState::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void FakeEngineState::die()
{
    std::lock_guard lock(m_mutex);
    m_dead = true;
    m_changed.notify_all();
}

void FakeEngineState::holdRendering()
{
    m_hold = true;
}

void FakeEngineState::letGo()
{
    std::lock_guard lock(m_mutex);
    m_hold = false;
    m_changed.notify_all();
}

class FakeEngine final : public Engine {
public:
    FakeEngine(std::shared_ptr<FakeEngineState> state, ManualClock& clock, pid_t pid)
        : m_state(std::move(state))
        , m_clock(clock)
        , m_pid(pid)
    { }
    // Marking the shared state ended lets a later start leave this engine out of its count of
    // living engines.
    ~FakeEngine() override { m_state->m_ended = true; }

    Result<DocumentId> open(const std::string& path, DocumentKind kind) override
    {
        Busy busy(*this);
        if (!alive())
            return gone();
        std::error_code ec;
        if (path.empty() || !std::filesystem::exists(path, ec))
            return automation::automationError(
                errors::FileNotFound, "The file " + path + " could not be found.");
        std::lock_guard lock(m_state->m_mutex);
        m_state->m_opened.push_back(path);
        // Ids come from a pre-increment, so the first document is 1 and 0 is never handed out;
        // opening the same path twice gives two ids.
        m_documents[++m_next] = kind;
        return m_next;
    }
    Result<void> close(DocumentId document) override
    {
        m_documents.erase(document);
        return {};
    }
    Result<long> sheetCount(DocumentId document) override
    {
        if (!alive())
            return gone();
        // A workbook reports two sheets; an unknown or closed id and every other kind report 0.
        return m_documents.count(document) && m_documents[document] == DocumentKind::Spreadsheet ? 2 : 0;
    }
    Result<std::string> sheetName(DocumentId, long sheet) override
    {
        // Zero-based index to one-based name: sheet 0 is "Sheet1".
        return "Sheet" + std::to_string(sheet + 1);
    }
    Result<UsedArea> usedArea(DocumentId, long) override { return UsedArea {0, 0, 1, 1}; }
    Result<automation::Variant> cell(DocumentId, long, long, long) override
    {
        return automation::Variant(std::string("value"));
    }
    Result<long> chartCount(DocumentId, long) override { return 0; }
    Result<void> exportPdf(
        DocumentId document, const std::string& pdfPath, std::optional<long> sheet) override
    {
        Busy busy(*this);
        {
            // m_inRendering stays true only while the wait below blocks, which lets a test see
            // that a held rendering has stopped.
            std::unique_lock lock(m_state->m_mutex);
            m_state->m_inRendering = true;
            // The predicate is checked under the mutex, so a letGo() or die() issued before the
            // wait is not missed.
            m_state->m_changed.wait(lock, [&] { return !m_state->m_hold || m_state->m_dead; });
            m_state->m_inRendering = false;
        }
        // Checked after the wait, so a kill during a hold answers ServerGone rather than writing a
        // file.
        if (!alive())
            return gone();
        if (!m_documents.count(document))
            return automation::automationError(1004, "no such document");
        // For example, sheet 2 writes "%PDF-1.4 fake rendering of sheet 2" and a newline, and no
        // sheet writes the text without the suffix.
        std::ofstream(pdfPath, std::ios::binary)
            << "%PDF-1.4 fake rendering" << (sheet ? " of sheet " + std::to_string(*sheet) : "") << "\n";
        ++m_state->m_renderings;
        return {};
    }
    std::optional<std::chrono::steady_clock::time_point> busySince() const override
    {
        long long since = m_busySince.load();
        // Zero means idle; the manual clock starts at 1000000 ms, so a busy stamp is never zero.
        if (since == 0)
            return std::nullopt;
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(since));
    }
    bool alive() const override { return m_state->alive(); }
    pid_t pid() const override { return m_pid; }
    long residentMb() const override { return m_state->m_residentMb; }
    void kill() override { m_state->die(); }

private:
    // Marks the engine busy on the pool's clock for one operation.
    struct Busy {
        FakeEngine& engine;
        explicit Busy(FakeEngine& e)
            : engine(e)
        {
            engine.m_busySince = std::chrono::duration_cast<std::chrono::milliseconds>(
                engine.m_clock.now().time_since_epoch())
                                     .count();
        }
        ~Busy() { engine.m_busySince = 0; }
    };
    static Error gone()
    {
        return automation::automationError(errors::ServerGone, "The office engine has gone away.", "Office");
    }

    std::shared_ptr<FakeEngineState> m_state;
    ManualClock& m_clock;
    pid_t m_pid;
    std::map<DocumentId, DocumentKind> m_documents;
    DocumentId m_next = 0;
    std::atomic<long long> m_busySince {0};
};

std::function<Result<std::unique_ptr<Engine>>()> FakeEngines::starter()
{
    return [this]() -> Result<std::unique_ptr<Engine>> {
        // Checked before any state is made, so a failed start leaves started() and livingAtStart
        // unchanged.
        if (m_fail)
            return automation::automationError(errors::CantCreateObject,
                "ActiveX component can't create object: the office engine did not start.", "Office");
        auto state = std::make_shared<FakeEngineState>();
        state->m_hold = m_hold.load();
        std::lock_guard lock(m_mutex);
        // Counted before the new state is pushed, so the new engine is never counted among those
        // living at its own start.
        m_livingAtStart.push_back(std::size_t(
            std::count_if(m_states.begin(), m_states.end(), [](const auto& s) { return !s->ended(); })));
        m_states.push_back(state);
        // Pids follow the start order: the first engine gets 10001.
        return std::unique_ptr<Engine>(new FakeEngine(state, m_clock, pid_t(10000 + m_states.size())));
    };
}

std::size_t FakeEngines::started() const
{
    std::lock_guard lock(m_mutex);
    return m_states.size();
}

std::shared_ptr<FakeEngineState> FakeEngines::operator[](std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    // An index past the engines started so far gives null rather than throwing.
    return index < m_states.size() ? m_states[index] : nullptr;
}

std::size_t FakeEngines::livingAtStart(std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    // An index past the engines started so far gives 0.
    return index < m_livingAtStart.size() ? m_livingAtStart[index] : 0;
}

} // namespace vh::office::testing
