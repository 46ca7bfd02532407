// DropwellSession: what the main window works on, without a widget. The document list and its
// rules (the limit of two, refusals, the mail option's moments), the busy and converted states, the
// conversion driven over the converter and its outcomes, the hand-off of later launches through the
// registry value "File", and the modes. The window shows it and forwards its controls to it; others
// (a notifier, the window system's activation) subscribe to the same signals.
#pragma once

#include "common/registry.h"
#include "frontend/converter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace vh::dropwell {

// How the program was started: without documents, or as the primary instance of a launch with
// some (that one takes later launches' documents and releases "Run" when it ends).
enum class CallMode { Plain, Primary };

// The layout the user chose; kept in the registry value "Mode".
enum class Mode { Classic, Advanced };

// What the convert command does.
struct ConversionOptions {
    short quality = 0; // 1 for the first item of the quality list; 0 for none
    bool show = false; // open each PDF when made
    bool mail = false; // attach each PDF to a new mail
    bool merge = false; // one PDF of every entry
};

class DropwellSession : public QObject {
    Q_OBJECT
public:
    explicit DropwellSession(Registry& registry, QObject* parent = nullptr);
    ~DropwellSession() override;

    // The window's load: nothing new to convert, not busy, the mode the user chose last.
    void begin();
    // Stops taking hand-offs; a primary instance empties "File" and releases "Run". With
    // `saveChoices`, the mode is kept for the next start.
    void end(bool saveChoices);

    CallMode callMode() const { return m_callMode; }
    void setCallMode(CallMode mode) { m_callMode = mode; }
    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }

    // ---- The list: file names as the file system spells them ----
    int count() const { return static_cast<int>(m_entries.size()); }
    QByteArray entry(int index) const { return m_entries.value(index); }
    const QList<QByteArray>& entries() const { return m_entries; }
    // Whether one more document fits.
    bool hasRoom() const;
    // Adds at the end, without any rule.
    void append(const QByteArray& path);
    // Dropped files: as many as there is room for are considered, each taken when the server
    // says it can convert it (a refused one is not replaced by a later one); those beyond the
    // room are refused once the drop has ended. Nothing while busy or without a converter.
    void drop(const QList<QByteArray>& files);
    // Documents of a launch, in order: as many as there is room for are taken, the others refused.
    void take(const QList<QByteArray>& documents);
    // A document chosen in the open dialog, inserted before `row` (at the end for -1).
    void addChosen(const QByteArray& path, int row);
    void removeAt(int row);
    void clear();
    enum class Move { First, Previous, Next, Last };
    // Moves the entry at `row`; its new row, or -1 when it stays (at an end, or no such row).
    int move(int row, Move move);

    // ---- States ----
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    // True when the list holds nothing new to convert.
    bool converted() const { return m_converted; }
    void setConverted(bool converted) { m_converted = converted; }

    // ---- Conversion ----
    // The converter whose events the session follows (it stays the caller's).
    void attach(Converter* converter);
    Converter* converter() const { return m_converter; }
    enum class Start { Nothing, AlreadyConverted, Started };
    enum class Outcome { Converted, Failed };
    Start convert(const ConversionOptions& options);

    // ---- Hand-off ----
    // Takes the documents later launches wrote to "File", emptied in the same step, and the
    // activation token the last of them left in "Activation" (asks for the window to be raised).
    void handOff();
    // Looks at "File" every 100 ms.
    void startHandOffPoll() { m_handOffPoll.start(100); }
    QTimer& handOffPoll() { return m_handOffPoll; }

signals:
    // The list as a view mirrors it.
    void entryInserted(int row);
    void entryRemoved(int row);
    void entryMoved(int from, int to);
    void entriesCleared();
    // Said at the moments the mail option's rule applies: usable with one entry at most.
    void mailUsable(bool usable);
    void documentsRefused(const QList<QByteArray>& documents);
    // A later launch handed documents over: the window comes up, with the token the desktop gave
    // that launch (empty when it had none). Said before documentsHandedOff.
    void raiseRequested(const QByteArray& activationToken);
    // Later launches' documents, as read from "File" (before any refusal is said).
    void documentsHandedOff(const QList<QByteArray>& documents);

    void busyChanged(bool busy);
    void progressChanged(double percent);
    // One document could not be converted; `reason` is the server's text. It stays in the list.
    void documentFailed(const QString& reason);
    // The merged document of a batch, where the server put it.
    void mergedDocumentReady(const QString& path);
    // One document was made into the PDF `pdf`.
    void documentConverted(const QString& pdf);
    // A batch has ended, every document converted or not; or the server went away during it.
    void conversionEnded(DropwellSession::Outcome outcome);
    // The server left the bus; the session no longer has a converter.
    void serverLost(bool wasBusy);

private:
    // Adds the admitted documents; returns those refused.
    QList<QByteArray> admitAll(const QList<QByteArray>& documents);
    void afterAdding();
    void onDocumentConverted(const QString& src, const QString& dst, bool convertOk);
    void onBatchTerminated();
    void onServerLost();

    Registry& m_registry;
    QList<QByteArray> m_entries;
    CallMode m_callMode = CallMode::Plain;
    Mode m_mode = Mode::Classic;
    bool m_busy = false;
    bool m_converted = true;
    bool m_merging = false;
    QString m_mergedPath;
    QPointer<Converter> m_converter;
    QTimer m_handOffPoll;
    bool m_handingOff = false; // a refusal box of the hand-off is open
};

} // namespace vh::dropwell
