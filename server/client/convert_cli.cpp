// ferrox-convert's work: the command line, the batch, and what the user sees of it.
#include "server/client/convert_cli.h"

#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "server/client/ferrox_client.h"

#include <QEventLoop>
#include <QtGlobal>

#include <ostream>
#include <utility>

namespace vh::ferrox {

namespace {

// Joins by plain string concatenation and does not resolve "..", ".", or symlinks. For example,
// "./././a.doc" with "/home/u" gives "/home/u/a.doc", while "docs/../a.doc" gives
// "/home/u/docs/../a.doc".
std::string absolute(const std::string& path, const std::string& workingDirectory)
{
    // An empty argument stays empty and an absolute one is kept unchanged, so only relative paths
    // are rebased.
    if (path.empty() || path.front() == '/')
        return path;
    std::string base = workingDirectory;
    // A slash is added only when missing, so a base of "/" stays "/" and an empty base becomes
    // "/".
    if (base.empty() || base.back() != '/')
        base += '/';
    std::string relative = path;
    // Strips every leading "./" (rfind at position 0 is a prefix test). A lone "." is not stripped
    // and becomes "/home/u/.".
    while (relative.rfind("./", 0) == 0)
        relative.erase(0, 2);
    return base + relative;
}

// Tests for a ".pdf" suffix regardless of ASCII case, so "OUT.PDF" matches. Paths shorter than
// four bytes, such as "pdf", fail before substr is reached.
bool endsWithPdf(const std::string& path)
{
    if (path.size() < 4)
        return false;
    return text::equalsIgnoringAsciiCase(std::string_view(path).substr(path.size() - 4), ".pdf");
}

// The explicit length converts the whole byte string, including any NUL inside it, rather than
// stopping at the first one.
QString q(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Reads left to right in one pass. Options and documents may be mixed, a file given twice is
// queued twice, a repeated option keeps its last value, and the first bad option ends the parse
// with its message.
Result<ConvertRequest> parseConvertArguments(
    const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    ConvertRequest request;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // Captures i by reference and steps it past the value it consumes, so the loop's ++i moves
        // beyond it. For "--quality screen a.doc", "screen" is read at i = 1 and the loop resumes
        // at 2.
        auto value = [&](const char* option) -> Result<std::string> {
            if (i + 1 >= arguments.size())
                return makeError(std::string(option) + " needs a value");
            return arguments[++i];
        };
        // After "--", an empty word, a lone "-", or any word not starting with '-' counts as a
        // document. "-" is therefore queued as "<cwd>/-".
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            request.files.push_back(absolute(a, workingDirectory));
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--merge") {
            request.merge = true;
            // The output is optional: a following ".pdf" path is it (no document is a PDF).
            if (i + 1 < arguments.size() && endsWithPdf(arguments[i + 1]))
                request.mergeOutput = absolute(arguments[++i], workingDirectory);
        } else if (a.rfind("--merge=", 0) == 0) {
            // Unlike bare --merge, the value here is not checked for ".pdf". "--merge=" leaves
            // mergeOutput empty, because absolute keeps an empty path.
            request.merge = true;
            // 8 is the length of "--merge=". For example, "--merge=out.pdf" in "/home/u" gives
            // "/home/u/out.pdf".
            request.mergeOutput = absolute(a.substr(8), workingDirectory);
        } else if (a == "--quality") {
            auto name = value("--quality");
            if (!name.ok())
                return name.error();
            // The match is case-sensitive, and the index plus one is the number sent: "default"
            // gives 1, "prepress" gives 4.
            static const char* names[] = {"default", "screen", "printer", "prepress"};
            std::optional<std::int16_t> number;
            for (int n = 0; n < 4; ++n)
                if (*name == names[n])
                    number = static_cast<std::int16_t>(n + 1);
            if (!number)
                return makeError("unknown quality '" + *name + "' (default, screen, printer or prepress)");
            request.quality = number;
        } else if (a == "--language") {
            auto name = value("--language");
            if (!name.ok())
                return name.error();
            // Taken verbatim. An empty value leaves language empty, so runConvert does not set it.
            request.language = *name;
        } else if (a == "--halt-on-error") {
            request.haltOnError = true;
        } else if (a == "--show") {
            request.show = true;
        } else if (a == "--mail") {
            request.mail = true;
        } else {
            // Every other word led by '-', including grouped short flags such as "-sm", is
            // rejected.
            return makeError("unknown option '" + a + "'");
        }
    }
    // Checked only after the loop, so "--merge out.pdf" alone fails here, since out.pdf became the
    // merge output.
    if (request.files.empty())
        return makeError("no document given");
    return request;
}

namespace {

// The status line of a terminal: drawn over itself, cleared before every other line.
class StatusLine {
public:
    // Only Progress::Terminal turns drawing on. Otherwise show does nothing and m_shown stays
    // false, so clear writes nothing either.
    StatusLine(std::ostream& err, Progress progress)
        : m_err(err)
        , m_on(progress == Progress::Terminal)
    { }
    // Clearing on destruction keeps a half-drawn status line from remaining on every return path
    // of runConvert.
    ~StatusLine() { clear(); }
    void show(const std::string& text)
    {
        if (!m_on)
            return;
        // "\r" returns to the start of the line and "\033[K" erases to its end, so each text
        // replaces the last. The flush is needed because no newline ends it.
        m_err << "\r\033[K" << text << std::flush;
        m_shown = true;
    }
    void clear()
    {
        // Erases only after something was drawn, so a stream that never showed a status gets no
        // escape codes.
        if (m_shown)
            m_err << "\r\033[K" << std::flush;
        m_shown = false;
    }

private:
    std::ostream& m_err;
    bool m_on;
    bool m_shown = false;
};

} // namespace

int runConvert(const ConvertRequest& request, FerroxClient& client, std::ostream& out, std::ostream& err,
    Progress progress)
{
    // Errors are recorded for us to print; the server shows no boxes of its own.
    client.setErrGestion(1);
    // An empty language leaves the converter's own setting as it is.
    if (!request.language.empty())
        client.setLanguage(q(request.language));
    if (request.quality)
        client.setQuality(*request.quality);
    // These three are always written, so a false in the request also overrides whatever the
    // converter held before.
    client.setHaltOnError(request.haltOnError);
    client.setAutolaunch(request.show);
    client.setEMail(request.mail);

    // One document the server would refuse would refuse the whole batch: it is left out and
    // reported instead.
    QStringList files;
    int skipped = 0;
    QString types;
    for (const std::string& file : request.files) {
        // Each path is checked in bus form, and that same form is what gets queued.
        const QString onBus = busPath(file);
        if (client.IsValidFile(onBus)) {
            files.push_back(onBus);
            continue;
        }
        ++skipped;
        // The list of accepted extensions is fetched from the server once, at the first skip, and
        // reused for later ones.
        if (types.isEmpty())
            types = client.ExtensionValidList().join(", ");
        err << "ferrox-convert: " << file << ": skipped: not found, hidden, or not a type Ferrox converts ("
            << types.toStdString() << ")\n"
            << std::flush;
    }
    // Returns before any signal is connected or any batch started, since every document was
    // skipped.
    if (files.isEmpty()) {
        err << "ferrox-convert: nothing to convert\n";
        return 1;
    }

    StatusLine status(err, progress);
    int failures = 0;
    int converted = 0;
    int begun = 0; // documents begun so far
    int reported = 0; // documents whose line is written
    bool serverLost = false;
    QEventLoop loop;
    // begun counts BeginConvertion events against the files that were kept. With 5 given and 1
    // skipped, the second document shows "[2/4] report.doc".
    QObject::connect(&client, &FerroxClient::BeginConvertion, &loop, [&](const QString& src) {
        ++begun;
        status.show("[" + std::to_string(begun) + "/" + std::to_string(files.size()) + "] "
            + std::string(path::fileName(localPath(src))));
    });
    QObject::connect(
        &client, &FerroxClient::EndConvertion, &loop, [&](const QString& src, const QString& dst, bool ok) {
            // One line per document begun, even from a server that ends a failed document twice.
            if (reported >= begun)
                return;
            // Set to begun instead of incremented, so a second end for the same document finds
            // reported == begun and is dropped. For example, begun 2 and reported 1 writes a line
            // and sets reported to 2.
            reported = begun;
            // The status line is erased first, so the result line does not start in the middle of
            // it.
            status.clear();
            if (ok) {
                ++converted;
                out << localPath(src) << " -> " << localPath(dst) << "\n" << std::flush;
                return;
            }
            ++failures;
            // The server may have gone on (and cleared the error) by the time we ask.
            std::string why = client.ErrLibelle().toStdString();
            // Falls back when the server gives no message, so the line never ends in an empty
            // reason.
            if (why.empty())
                why = "not converted";
            err << "ferrox-convert: " << localPath(src) << ": " << why << "\n" << std::flush;
        });
    // A normal batch end leaves the event loop with serverLost still false.
    QObject::connect(&client, &FerroxClient::BatchTerminated, &loop, &QEventLoop::quit);
    QObject::connect(&client, &FerroxClient::ServerLost, &loop, [&] {
        serverLost = true;
        loop.quit();
    });

    // A merge sends all files in one call with the output path. Otherwise startBatchOf clears the
    // server's list, adds each file, and starts the batch.
    Result<void> started = request.merge ? client.ConvertListOfFile(files, busPath(request.mergeOutput))
                                         : startBatchOf(client, files);
    // If the batch cannot be started, the function exits with 3 before the loop runs, the same
    // status as a lost server.
    if (!started.ok()) {
        err << "ferrox-convert: " << started.error().description << "\n";
        return 3;
    }
    // Blocks here, delivering the connected bus signals, until BatchTerminated or ServerLost quits
    // the loop.
    loop.exec();
    status.clear();
    if (serverLost) {
        err << "ferrox-convert: the conversion server went away\n";
        return 3;
    }
    // A batch refused as a whole (no printer) raises no per-document events.
    if (failures == 0 && client.ErrType() != 0 && converted == 0) {
        // Reached only when no document failed, none converted, and the converter reports an error
        // type, so its message is the only explanation.
        err << "ferrox-convert: " << client.ErrLibelle().toStdString() << "\n";
        return 1;
    }
    // Zero only with no failure and no skip. For example, 3 files with 1 skipped and 2 converted
    // returns 1.
    return failures == 0 && skipped == 0 ? 0 : 1;
}

void installQuietBusMessages()
{
    // Static so the capture-less lambda can reach it; only a lambda without captures converts to
    // the function pointer Qt expects.
    static QtMessageHandler previous = nullptr;
    static bool installed = false;
    // exchange returns the old flag, so a second call returns here instead of chaining the handler
    // onto itself.
    if (std::exchange(installed, true))
        return;
    previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
              // Drops only warnings that both start with the name-owner prefix and contain "but we
              // thought it was"; everything else goes on to the handler that was installed before.
              if (type == QtWarningMsg && text.startsWith(QLatin1String("QDBusConnection: name '"))
                  && text.contains(QLatin1String("but we thought it was")))
                  return;
              if (previous)
                  previous(type, context, text);
          });
}

} // namespace vh::ferrox
