// How an Inkrest operation talks to the page that started it: modal messages, the page's status
// line, the wait cursor and a forced repaint. The property pages implement it with widgets; tests
// record the calls and the command line prints the messages, so every caller drives an operation
// exactly as a click would.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vh::inkrest {

// Title of every message box of Inkrest (OK button only, warning icon).
inline constexpr std::string_view kMessageTitle = "Inkrest";

class PageUi {
public:
    virtual ~PageUi() = default;

    // A modal message box owned by the sheet: OK only, the warning icon, title kMessageTitle.
    // Returns when the user has closed it.
    virtual void message(std::string_view text) = 0;
    // Sets the text of the page's status line; "" clears it.
    virtual void setStatus(std::string_view text) = 0;
    // Repaints the status line at once (its background erased), although the operation still
    // blocks the page.
    virtual void repaintStatus() = 0;
    virtual void showWaitCursor() = 0;
    virtual void hideWaitCursor() = 0;
};

// Shows the wait cursor while it lives; hide() ends it early (once).
class WaitCursor {
public:
    explicit WaitCursor(PageUi& ui)
        : m_ui(&ui)
    {
        m_ui->showWaitCursor();
    }
    ~WaitCursor() { hide(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void hide()
    {
        if (m_ui)
            m_ui->hideWaitCursor();
        m_ui = nullptr;
    }

private:
    PageUi* m_ui;
};

// The fake twin: records every call in order.
class RecordingPageUi : public PageUi {
public:
    enum class Kind { Message, Status, Repaint, WaitOn, WaitOff };
    struct Event {
        Kind kind;
        std::string text; // the message or status text; empty for the others
        bool operator==(const Event&) const = default;
    };

    void message(std::string_view text) override { m_events.push_back({Kind::Message, std::string(text)}); }
    void setStatus(std::string_view text) override
    {
        m_events.push_back({Kind::Status, std::string(text)});
        m_status = text;
    }
    void repaintStatus() override { m_events.push_back({Kind::Repaint, {}}); }
    void showWaitCursor() override
    {
        m_events.push_back({Kind::WaitOn, {}});
        ++m_waitDepth;
    }
    void hideWaitCursor() override
    {
        m_events.push_back({Kind::WaitOff, {}});
        --m_waitDepth;
    }

    const std::vector<Event>& events() const { return m_events; }
    std::vector<std::string> messages() const { return texts(Kind::Message); }
    std::vector<std::string> statuses() const { return texts(Kind::Status); }
    // The status line's text now.
    const std::string& status() const { return m_status; }
    bool waitCursorShown() const { return m_waitDepth > 0; }
    void clear()
    {
        m_events.clear();
        m_status.clear();
        m_waitDepth = 0;
    }

private:
    std::vector<std::string> texts(Kind kind) const
    {
        std::vector<std::string> out;
        for (const auto& e : m_events)
            if (e.kind == kind)
                out.push_back(e.text);
        return out;
    }

    std::vector<Event> m_events;
    std::string m_status;
    int m_waitDepth = 0;
};

// For programs without a window: every message becomes one line on `out`; status lines go to
// `progress` when one is given, and are dropped otherwise. Counts the messages shown.
class StreamPageUi : public PageUi {
public:
    explicit StreamPageUi(std::ostream& out, std::ostream* progress = nullptr)
        : m_out(out)
        , m_progress(progress)
    { }

    void message(std::string_view text) override
    {
        m_out << text << '\n';
        m_out.flush();
        ++m_messages;
    }
    void setStatus(std::string_view text) override
    {
        if (m_progress && !text.empty())
            *m_progress << text << '\n';
    }
    void repaintStatus() override { }
    void showWaitCursor() override { }
    void hideWaitCursor() override { }

    int messageCount() const { return m_messages; }

private:
    std::ostream& m_out;
    std::ostream* m_progress;
    int m_messages = 0;
};

} // namespace vh::inkrest
