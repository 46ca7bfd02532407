// A scripted twin of the office engine for the tests of the engine pool: no LibreOffice, a clock
// the test moves by hand, and engines the test can make grow, hang, die or fail to start.
//
// A fake document opens from any path but "" and those that do not exist (FileNotFound); a
// workbook has two sheets; a rendering writes a small file that starts with "%PDF-". An engine
// told to hold stops its next rendering until it is let go or killed (then ServerGone).
#pragma once

#include "office/engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vh::office::testing {

// A steady clock that moves only when told.
class ManualClock {
public:
    std::chrono::steady_clock::time_point now() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_ms.load()));
    }
    void advance(std::chrono::milliseconds by) { m_ms += by.count(); }
    std::function<std::chrono::steady_clock::time_point()> function()
    {
        return [this] { return now(); };
    }

private:
    std::atomic<long long> m_ms {1000000};
};

// What the test sees of one fake engine; it outlives the engine.
class FakeEngineState {
public:
    bool alive() const { return !m_dead; }
    bool ended() const { return m_ended; } // the engine object is gone
    int renderings() const { return m_renderings; }
    std::vector<std::string> opened() const;
    void setResidentMb(long mb) { m_residentMb = mb; }
    // The process dies (as if killed from outside): every later call answers ServerGone.
    void die();
    // The next rendering stops until let go (or the engine is killed); inRendering() says
    // when it has stopped there.
    void holdRendering();
    void letGo();
    bool inRendering() const { return m_inRendering; }

private:
    friend class FakeEngine;
    friend class FakeEngines;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_opened;
    std::atomic<bool> m_dead {false}, m_ended {false}, m_hold {false}, m_inRendering {false};
    std::atomic<long> m_residentMb {100};
    std::atomic<int> m_renderings {0};
};

// Starts fake engines for a pool and keeps the state of each, in the order they started.
class FakeEngines {
public:
    explicit FakeEngines(ManualClock& clock)
        : m_clock(clock)
    { }
    std::function<Result<std::unique_ptr<Engine>>()> starter();
    // The next starts fail with CantCreateObject (true) or succeed again (false).
    void failStarts(bool fail) { m_fail = fail; }
    // Engines started from now on hold their first rendering.
    void holdRenderings() { m_hold = true; }
    std::size_t started() const;
    std::shared_ptr<FakeEngineState> operator[](std::size_t index) const; // null: not started
    // How many engines were still there when the engine `index` started.
    std::size_t livingAtStart(std::size_t index) const;

private:
    ManualClock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<FakeEngineState>> m_states;
    std::vector<std::size_t> m_livingAtStart;
    std::atomic<bool> m_fail {false}, m_hold {false};
};

} // namespace vh::office::testing
