// ferrox-desktop's work: the command line, the batch, the notifications and their buttons.
#include "desktop/convert/desktop_convert.h"

#include "desktop/notify/desktop_notifier.h"
#include "platform/core/launcher.h"
#include "platform/core/paths.h"
#include "platform/core/process.h"
#include "server/client/ferrox_client.h"
#include "server/wire/bus_path.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <set>

namespace vh::desktop {

namespace {

// One table of user-facing texts per language. A Conversion picks its table once and keeps a
// reference to it.
struct Texts {
    const char* converting;
    const char* merging;
    const char* done;
    const char* failed;
    const char* open;
    const char* openFolder;
    const char* notConvertible;
    const char* noServer;
    const char* serverGone;
    const char* notConverted;
};

constexpr Texts kEnglish {"Converting to PDF", "Merging into one PDF", "PDF ready",
    "Conversion to PDF failed", "Open", "Open folder", "not a document type that can be converted to PDF",
    "The conversion server could not be started", "The conversion server went away", "not converted"};
constexpr Texts kGerman {"Umwandlung in PDF", "Zusammenfügen zu einer PDF-Datei", "PDF-Datei erstellt",
    "Umwandlung in PDF fehlgeschlagen", "Öffnen", "Ordner öffnen",
    "kein Dokumenttyp, der in PDF umgewandelt werden kann",
    "Der Umwandlungsserver konnte nicht gestartet werden", "Der Umwandlungsserver ist nicht mehr erreichbar",
    "nicht umgewandelt"};
constexpr Texts kFrench {"Conversion en PDF", "Fusion en un seul PDF", "PDF créé",
    "Échec de la conversion en PDF", "Ouvrir", "Ouvrir le dossier",
    "ce type de document ne peut pas être converti en PDF",
    "Le serveur de conversion n'a pas pu être démarré", "Le serveur de conversion a disparu", "non converti"};

// English is both its own case and the result for any value outside the three listed.
const Texts& textsFor(Language language)
{
    switch (language) {
    case Language::German:
        return kGerman;
    case Language::French:
        return kFrench;
    case Language::English:
        break;
    }
    return kEnglish;
}

// An empty or absolute path passes as it is. Otherwise leading "./" pairs are dropped and the rest
// is joined to the working directory: "././a.txt" in "/home/u" joins "a.txt" to "/home/u". An
// empty working directory falls back to "/".
std::string absolute(const std::string& file, const std::string& workingDirectory)
{
    if (file.empty() || file.front() == '/')
        return file;
    std::string_view relative = file;
    while (relative.substr(0, 2) == "./")
        relative.remove_prefix(2);
    return path::join(workingDirectory.empty() ? "/" : workingDirectory, relative);
}

// The folder without its last slash (but "/" itself); "." for a bare name.
std::string folderOf(const std::string& file)
{
    // For "/tmp/a.pdf" the folder "/tmp/" loses its slash and gives "/tmp". For "/a.pdf" the
    // one-character "/" is kept whole.
    const std::string_view folder = path::folder(file);
    if (folder.empty())
        return ".";
    return std::string(folder.size() == 1 ? folder : folder.substr(0, folder.size() - 1));
}

// What a user reads of a path: UTF-8 as it is, other bytes as the server shows them.
QString shown(const std::string& bytes)
{
    return QString::fromStdString(ferrox::displayText(bytes));
}

// One document's result, made either when the server ends it or when it is skipped before the
// batch starts.
struct Outcome {
    std::string source;
    std::string pdf; // "" when not made
    std::string why; // the server's message when not made
};

// Drives one batch. run gets a client; convert filters the files, starts the batch and runs a
// local event loop fed by the client's signals. finish reports the outcomes on the same
// notification id that the progress updates used.
class Conversion {
public:
    Conversion(const DesktopRequest& request, DesktopNotifier& notifier, Launcher& launcher,
        std::ostream& err, const DesktopOptions& options)
        : m_request(request)
        , m_notifier(notifier)
        , m_launcher(launcher)
        , m_err(err)
        , m_options(options)
        , m_texts(textsFor(options.language))
    { }

    // Exit codes: 3 when no server can be reached or it goes away, otherwise convert's 0 when
    // every document made a PDF and 1 when not.
    int run(const ClientFactory& makeClient)
    {
        // An empty progress notification goes up first, so the user sees something while the
        // server starts.
        showProgress(QString(), 0);
        auto client = makeClient();
        if (!client.ok()) {
            m_err << "ferrox-desktop: " << client.error().description << "\n";
            finish({}, m_texts.noServer);
            return 3;
        }
        return convert(**client);
    }

private:
    // What the batch has said so far.
    struct Progress {
        // total is the number of files sent, begun counts begin events, and reported catches up
        // with begun when an end event arrives.
        int total = 0;
        int begun = 0;
        int reported = 0;
        bool serverLost = false;
    };

    int convert(ferrox::FerroxClient& client)
    {
        // Errors are recorded for us to tell; the server shows no boxes of its own.
        client.setErrGestion(1);
        client.setLanguage(QString::fromLatin1(ferroxLanguageName(m_options.language)));
        client.setAutolaunch(false);
        client.setEMail(false);

        const QStringList files = acceptedFiles(client);
        // When every file was skipped, no batch starts. The final notification lists the skip
        // reasons, and the exit code is 1.
        if (files.isEmpty()) {
            finish(m_outcomes, {});
            return 1;
        }
        Progress progress {.total = static_cast<int>(files.size())};
        QEventLoop loop;
        // The handlers are connected before the batch starts, so the first event has a receiver.
        // loop.exec then runs until BatchTerminated or ServerLost quits it.
        follow(client, loop, progress);
        if (Result<void> started = start(client, files); !started.ok()) {
            m_err << "ferrox-desktop: " << started.error().description << "\n";
            finish(m_outcomes, m_texts.serverGone);
            return 3;
        }
        loop.exec();
        // A lost server gives exit 3 even when some PDFs were already made; the notification still
        // lists them.
        if (progress.serverLost) {
            m_err << "ferrox-desktop: " << m_texts.serverGone << "\n";
            finish(m_outcomes, m_texts.serverGone);
            return 3;
        }
        // A batch refused as a whole (no printer) raises no per-document events.
        std::string refused;
        // The batch counts as refused only when no document ended and the client holds an error.
        if (progress.reported == 0 && client.ErrType() != 0) {
            refused = client.ErrLibelle().toStdString();
            m_err << "ferrox-desktop: " << refused << "\n";
        }
        // Exit 0 needs at least one reported document and a PDF for every outcome, skipped files
        // included, so one skipped file makes the run exit 1.
        const bool allMade = refused.empty() && progress.reported > 0
            && std::all_of(
                m_outcomes.begin(), m_outcomes.end(), [](const Outcome& o) { return !o.pdf.empty(); });
        finish(m_outcomes, refused);
        return allMade ? 0 : 1;
    }

    // The documents in their form on the bus. One document the server refuses would refuse the
    // whole batch: it is left out and told.
    QStringList acceptedFiles(ferrox::FerroxClient& client)
    {
        QStringList files;
        for (const std::string& file : m_request.files) {
            const QString onBus = ferrox::busPath(file);
            if (client.IsValidFile(onBus)) {
                files.push_back(onBus);
                continue;
            }
            m_err << "ferrox-desktop: " << file << ": skipped: " << m_texts.notConvertible << "\n"
                  << std::flush;
            // Skipped files become outcomes before any reported by the server, so they head the
            // final list.
            m_outcomes.push_back({file, {}, m_texts.notConvertible});
        }
        return files;
    }

    Result<void> start(ferrox::FerroxClient& client, const QStringList& files)
    {
        // With merge, every file goes to the server in one ConvertListOfFile call; otherwise
        // startBatchOf is called with the same list.
        return m_request.merge ? client.ConvertListOfFile(files) : startBatchOf(client, files);
    }

    // The server's events as progress on the notification and on stderr, and as outcomes.
    void follow(ferrox::FerroxClient& client, QEventLoop& loop, Progress& progress)
    {
        // Each handler has &loop as its context object, so its connection ends when convert's loop
        // is destroyed. The loop is declared after progress, so that happens before progress goes
        // out of scope.
        QObject::connect(&client, &ferrox::FerroxClient::BeginConvertion, &loop, [&](const QString& src) {
            ++progress.begun;
            const std::string name(path::fileName(ferrox::localPath(src)));
            m_err << "ferrox-desktop: [" << progress.begun << "/" << progress.total << "] " << name << "\n"
                  << std::flush;
            // The percent counts the documents before this one: with 4 files, the third begin
            // shows (3-1)*100/4 = 50.
            showProgress(shown(name) + QStringLiteral(" (%1/%2)").arg(progress.begun).arg(progress.total),
                (progress.begun - 1) * 100 / progress.total);
        });
        // Percentages outside 1 to 100 are ignored, and the body stays the current document's
        // line.
        QObject::connect(&client, &ferrox::FerroxClient::OnProgress, &loop, [this](short percent) {
            if (percent > 0 && percent <= 100)
                showProgress(m_progressBody, percent);
        });
        QObject::connect(&client, &ferrox::FerroxClient::EndConvertion, &loop,
            [&](const QString& src, const QString& dst, bool ok) {
                // One outcome per document begun, even from a server that ends a failed one twice.
                if (progress.reported >= progress.begun)
                    return;
                // With begun 2 and reported 2, a repeated end is dropped. The next begin lifts
                // begun to 3 and lets exactly one end through.
                progress.reported = progress.begun;
                m_outcomes.push_back(
                    outcomeOf(client, ferrox::localPath(src), ok ? ferrox::localPath(dst) : ""));
            });
        QObject::connect(&client, &ferrox::FerroxClient::BatchTerminated, &loop, &QEventLoop::quit);
        QObject::connect(&client, &ferrox::FerroxClient::ServerLost, &loop, [&] {
            progress.serverLost = true;
            loop.quit();
        });
    }

    // A document's end: its PDF, or (no PDF) the server's reason.
    Outcome outcomeOf(ferrox::FerroxClient& client, std::string source, std::string pdf)
    {
        Outcome outcome {std::move(source), std::move(pdf), {}};
        if (!outcome.pdf.empty()) {
            m_err << outcome.source << " -> " << outcome.pdf << "\n" << std::flush;
            return outcome;
        }
        // The server may have gone on (and cleared the error) by the time we ask.
        outcome.why = client.ErrLibelle().toStdString();
        // An empty message falls back to the generic "not converted" text.
        if (outcome.why.empty())
            outcome.why = m_texts.notConverted;
        m_err << "ferrox-desktop: " << outcome.source << ": " << outcome.why << "\n" << std::flush;
        return outcome;
    }

    void showProgress(const QString& body, int percent)
    {
        // The body is kept so that OnProgress can redraw the same text with a new percent.
        m_progressBody = body;
        Notification n {.summary = QString::fromUtf8(m_request.merge ? m_texts.merging : m_texts.converting),
            .body = body,
            .icon = QStringLiteral("dropwell"),
            .progress = percent,
            .timeout = 0,
            .transient = true};
        // The returned id is kept and passed on the next call, so progress and the final message
        // go through one id. A failed call keeps the old id.
        if (auto id = m_notifier.notify(n, m_id); id.ok())
            m_id = *id;
    }

    // The last word: the PDFs made (with buttons to open them) or why not. Waits for the user's
    // answer while the buttons can be chosen.
    void finish(const std::vector<Outcome>& outcomes, const std::string& failure)
    {
        // seen drops a PDF already listed, so an outcome naming the same file adds no second line
        // and no second open.
        std::vector<std::string> pdfs;
        std::set<std::string> seen;
        QStringList lines;
        bool failed = !failure.empty();
        for (const Outcome& o : outcomes) {
            if (o.pdf.empty()) {
                failed = true;
                lines << shown(std::string(path::fileName(o.source))) + QStringLiteral(": ") + shown(o.why);
            } else if (seen.insert(o.pdf).second) {
                pdfs.push_back(o.pdf);
                lines << shown(std::string(path::fileName(o.pdf)));
            }
        }
        if (!failure.empty())
            lines << shown(failure);
        // No outcome and no failure text, as when the batch ended without events or an error, also
        // counts as failure.
        if (outcomes.empty() && failure.empty())
            failed = true;
        Notification n {.summary = QString::fromUtf8(failed ? m_texts.failed : m_texts.done),
            .body = lines.join(QLatin1Char('\n')),
            .icon = QString::fromLatin1(failed ? "dialog-error" : "dropwell"),
            .urgency = failed ? Notification::Urgency::Critical : Notification::Urgency::Normal};
        // Actions come as key and label pairs. "default" (the notification body) and "open" share
        // the Open label, and "folder" gets the Open folder label.
        if (!pdfs.empty())
            n.actions = QStringList {QStringLiteral("default"), QString::fromUtf8(m_texts.open),
                QStringLiteral("open"), QString::fromUtf8(m_texts.open), QStringLiteral("folder"),
                QString::fromUtf8(m_texts.openFolder)};
        auto id = m_notifier.notify(n, m_id);
        // The wait happens only when there are buttons and the notification server reports the
        // "actions" capability.
        if (!id.ok() || pdfs.empty() || !m_notifier.capabilities().contains(QStringLiteral("actions")))
            return;
        waitForAnswer(*id, pdfs);
    }

    void waitForAnswer(std::uint32_t id, const std::vector<std::string>& pdfs)
    {
        QEventLoop loop;
        // answerWait bounds the wait. Closing this notification or choosing an action on it ends
        // the wait sooner, and signals for other ids are ignored.
        QTimer::singleShot(m_options.answerWait, &loop, &QEventLoop::quit);
        QObject::connect(&m_notifier, &DesktopNotifier::closed, &loop, [&](std::uint32_t closed) {
            if (closed == id)
                loop.quit();
        });
        QObject::connect(&m_notifier, &DesktopNotifier::actionInvoked, &loop,
            [&](std::uint32_t on, const QString& action) {
                if (on != id)
                    return;
                // "open" and "default" both open every PDF. "folder" shows them in the file
                // manager, and any action ends the wait.
                if (action == QLatin1String("folder"))
                    showInFolder(pdfs);
                else if (action == QLatin1String("open") || action == QLatin1String("default"))
                    for (const std::string& pdf : pdfs)
                        open(pdf);
                loop.quit();
            });
        loop.exec();
    }

    void open(const std::string& target)
    {
        // Each file is handed to xdg-open, resolved through toolPath. A failure is only logged.
        auto started = m_launcher.start({.program = toolPath("xdg-open"), .arguments = {target}});
        if (!started.ok())
            m_err << "ferrox-desktop: cannot open " << target << ": " << started.error().description << "\n";
    }

    // The file manager's own "show these files" (the files selected), or the folder opened.
    void showInFolder(const std::vector<std::string>& pdfs)
    {
        QStringList urls;
        for (const std::string& pdf : pdfs)
            urls << QString::fromStdString(fileUrl(pdf));
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("ShowItems"));
        // ShowItems takes the file URIs and a startup id, sent here as an empty string.
        call << urls << QString();
        // Blocks for up to 5000 ms. Any answer other than a normal reply, such as an error or a
        // timeout, falls back to opening the first PDF's folder.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            open(folderOf(pdfs.front()));
    }

    // These references must outlive the Conversion; runDesktopConvert keeps it only for the length
    // of run.
    const DesktopRequest& m_request;
    DesktopNotifier& m_notifier;
    Launcher& m_launcher;
    std::ostream& m_err;
    const DesktopOptions& m_options;
    const Texts& m_texts;
    // 0 until the first notification succeeds, and after that the id every later notification is
    // sent with.
    std::uint32_t m_id = 0;
    QString m_progressBody;
    std::vector<Outcome> m_outcomes;
};

} // namespace

// An argument is a file when it is empty, is "-", does not start with "-", or follows "--"; each
// file is made absolute. "--merge" sets merge, and any other dash argument is an error. For
// example, {"--", "--merge"} yields one file named "--merge".
Result<DesktopRequest> parseDesktopArguments(
    const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    DesktopRequest request;
    bool optionsEnded = false;
    for (const std::string& a : arguments) {
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-")
            request.files.push_back(absolute(a, workingDirectory));
        else if (a == "--")
            optionsEnded = true;
        else if (a == "--merge")
            request.merge = true;
        else
            return makeError("unknown option '" + a + "'");
    }
    // Options alone, with no file, are an error.
    if (request.files.empty())
        return makeError("no document given");
    return request;
}

// The first two letters decide when nothing or a non-letter follows them: "de_DE.UTF-8" gives
// German and "fr" French, while "deu" and "C" give English.
Language languageOfLocale(std::string_view locale)
{
    const std::string_view code = locale.substr(0, 2);
    if (locale.size() >= 2 && (locale.size() == 2 || !std::isalpha(static_cast<unsigned char>(locale[2])))) {
        if (code == "de")
            return Language::German;
        if (code == "fr")
            return Language::French;
    }
    return Language::English;
}

// The first non-empty variable among LC_ALL, LC_MESSAGES and LANG decides, even when it names
// neither German nor French. Unset or empty ones pass to the next.
Language languageOfEnvironment()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return languageOfLocale(value);
    return Language::English;
}

// The language name the server is told through setLanguage.
const char* ferroxLanguageName(Language language)
{
    switch (language) {
    case Language::German:
        return "German";
    case Language::French:
        return "French";
    case Language::English:
        break;
    }
    return "English";
}

std::string fileUrl(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// One Conversion per call; its exit code is returned as run's result.
int runDesktopConvert(const DesktopRequest& request, const ClientFactory& makeClient,
    DesktopNotifier& notifier, Launcher& launcher, std::ostream& err, const DesktopOptions& options)
{
    Conversion conversion(request, notifier, launcher, err, options);
    return conversion.run(makeClient);
}

} // namespace vh::desktop
