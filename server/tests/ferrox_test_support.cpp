/*
 * Implements the helpers the converter tests share: event-loop waits that turn a callback's answer
 * into a return value, raw text file I/O, a temporary installation seeded with the settings file
 * and install registry values, a scripted printer, a hand-wound clock, an event recorder, and a
 * converter wired to all of them. ConverterUnderTest builds the converter on an Installation's
 * store, printers, messages and scheduler, and routes every driver call to its ScriptedPrinter.
 * That printer's converter pointer is set last, and print() reads the converter's settings through
 * it. Each wait gives false when no answer arrived within sixty seconds.
 */
#include "server/tests/ferrox_test_support.h"

#include "common/prinzo_install.h"
#include "testing/turn_events.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

namespace vh::ferrox::test {

void ensureApplication()
{
    // argc and argv are static because QCoreApplication keeps referring to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "ferrox_tests";
    static char* argv[] = {name, nullptr};
    // Only the first call creates the application, and it is never deleted, so later tests reuse
    // the same one.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // The loop is turned in 2 ms slices, so `done` is checked at least that often until it holds
    // or `limit` passes.
    return vh::testing::turnEventsUntil(done, limit, std::chrono::milliseconds(2));
}

void runBatch(cPrinzoConverter& converter)
{
    converter.Start();
    // A batch still running after 60 seconds returns here anyway, so a test must check the
    // converter's state itself.
    runUntil([&] { return !converter.running(); }, std::chrono::seconds(60));
}

bool printed(const std::function<void(DocumentPrinter::Done)>& print)
{
    std::optional<bool> answer;
    print([&](bool ok) { answer = ok; });
    runUntil([&] { return answer.has_value(); }, std::chrono::seconds(60));
    // If the driver never calls the completion, `answer` stays empty and the result is false.
    return answer.value_or(false);
}

bool awaitEndConvert(cPrinzoConverter& converter, const std::function<bool()>& stop)
{
    std::optional<bool> answer;
    converter.awaitEndConvert(stop, [&](bool reported) { answer = reported; });
    runUntil([&] { return answer.has_value(); }, std::chrono::seconds(60));
    return answer.value_or(false);
}

std::string readText(const std::string& path)
{
    // Binary mode keeps the CRLF line ends of kPrinterIni intact. A file that cannot be opened
    // yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text)
{
    // trunc replaces earlier content. writeText creates no folders, so the parent folder must
    // already exist.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

Installation::Installation()
    : store(reg::makeMemoryStore())
{
    ensureApplication();
    // mkpath creates prinzo/res and its parents so that writeText can create the settings file
    // inside it.
    QDir().mkpath(dir.path() + "/prinzo/res");
    writeText(iniPath(), kPrinterIni);
    // `store` is declared before `registry`, so it is destroyed after the registry that refers to
    // it.
    registry = std::make_unique<Registry>(*store);
    registry->SetKey(HKEY_LOCAL_MACHINE, std::string(prinzo::kInstallKey), 1,
        std::string(prinzo::kInstallValue), folder());
    registry->SetKey(HKEY_LOCAL_MACHINE, std::string(prinzo::kFerroxKey), 1,
        std::string(prinzo::kEndProcessExe), "/usr/bin/belltap");
}

std::string Installation::document(const std::string& name, const std::string& content)
{
    const std::string path = folder() + name;
    writeText(path, content);
    return path;
}

std::string Installation::appData(const std::string& name)
{
    // Reads a per-user value under the Ferrox key from the same in-memory store.
    return registry->GetKey(HKEY_CURRENT_USER, std::string(prinzo::kFerroxKey), 1, name);
}

void ScriptedPrinter::print(const std::string& source, const char* application, Done done)
{
    Job job {source, application, {}};
    IniFile ini;
    // The settings are read at print time from the converter's printerIni, so each job records
    // what the converter had written there before printing. Only the Parameters group is kept.
    ini.Load(converter->settings().printerIni);
    for (const IniGroup& group : ini.vListGroup)
        if (group.nom == "Parameters")
            for (const IniVar& var : group.ListVar)
                job.settings[var.nom] = var.value;
    jobs.push_back(job);
    steps.push_back("print " + source);

    // A source with no scripted behaviour succeeds and writes a PDF.
    const Behaviour b = behaviour.count(source) ? behaviour[source] : Behaviour {};
    if (b.awaitsReport)
        converter->setEndConvert(false);
    if (b.during)
        b.during();
    if (b.writesPdf) {
        // The printer's naming: a full Output File is the PDF; a bare name goes into Output
        // Folder; combining appends to the last PDF.
        const std::string& file = job.settings["Output File"];
        // For example, Output Folder "/out/" with Output File "report" gives "/out/report.pdf",
        // with no separator added. An Output File of "/tmp/a.pdf" is used as it is.
        std::string pdf
            = !file.empty() && file.front() == '/' ? file : job.settings["Output Folder"] + file + ".pdf";
        // lastPdf survives across jobs and batches, so with Combine set every job after the first
        // appends to that file.
        if (job.settings["Combine Documents"] == "1" && !lastPdf.empty())
            pdf = lastPdf;
        // Opening in append mode adds one line per combined job to the same PDF.
        std::ofstream(pdf, std::ios::binary | std::ios::app) << "%PDF page of " << source << "\n";
        lastPdf = pdf;
    }
    if (b.awaitsReport) {
        // As a driver does: the outcome is its own, and a wait that ran out of time is the
        // converter's to judge.
        converter->awaitEndConvert({}, [done, ok = b.ok](bool) { done(ok); });
        return;
    }
    if (b.answersLater) {
        m_heldAnswer = [done, ok = b.ok] { done(ok); };
        return;
    }
    done(b.ok);
}

bool ScriptedPrinter::answer()
{
    // The held answer is cleared before it runs, so a second answer() returns false, and a
    // completion that prints again can hold a new answer.
    std::function<void()> held = std::exchange(m_heldAnswer, nullptr);
    if (!held)
        return false;
    held();
    return true;
}

void ManualClock::after(std::chrono::milliseconds delay, std::function<void()> tick)
{
    // Only one tick is booked at a time, so a new after() replaces any earlier one.
    m_due = m_now + delay;
    m_tick = std::move(tick);
}

void ManualClock::advance(std::chrono::milliseconds span)
{
    const TimePoint end = m_now + span;
    // For example, from time 0 with a tick due at 10, advance(25) runs it at 10. If that tick
    // books after(10), the new tick runs at 20. A tick then booked for 30 stays pending, and the
    // time ends at 25.
    while (m_tick && m_due <= end) {
        m_now = std::max(m_now, m_due);
        std::function<void()> tick = std::exchange(m_tick, nullptr);
        tick();
    }
    m_now = end;
}

EventLog::EventLog(cPrinzoConverter& c)
{
    QObject::connect(&c, &cPrinzoConverter::BatchStarted, [this] { events.push_back("BatchStarted"); });
    QObject::connect(&c, &cPrinzoConverter::BatchTerminated, [this] { events.push_back("BatchTerminated"); });
    QObject::connect(&c, &cPrinzoConverter::BeginConvertion,
        [this](const std::string& a, const std::string& b) { events.push_back("Begin " + a + " " + b); });
    QObject::connect(&c, &cPrinzoConverter::FileConverted,
        [this](const std::string& a, const std::string& b) { events.push_back("Converted " + a + " " + b); });
    QObject::connect(
        &c, &cPrinzoConverter::EndConvertion, [this](const std::string& a, const std::string& b, bool ok) {
            events.push_back("End " + a + " " + b + (ok ? " 1" : " 0"));
        });
    QObject::connect(&c, &cPrinzoConverter::OnProgress,
        [this](short p) { events.push_back("Progress " + std::to_string(p)); });
}

int EventLog::count(const std::string& prefix) const
{
    int n = 0;
    for (const std::string& e : events)
        n += e.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

ConverterUnderTest::ConverterUnderTest(Installation& installation, std::chrono::milliseconds pause)
{
    services.store = installation.store.get();
    services.printers = &installation.printers;
    services.messages = &installation.messages;
    services.scheduler = &installation.scheduler;
    services.pauseBetweenDocuments = pause;
    services.endConvertPoll = std::chrono::milliseconds(5);
    // Forward holds a reference, so the drivers of every session reach the same ScriptedPrinter,
    // and its jobs and steps accumulate across sessions.
    struct Forward : DocumentPrinter {
        explicit Forward(ScriptedPrinter& p)
            : to(p)
        { }
        void PrintWithWord(const std::string& s, Done d) override { to.PrintWithWord(s, std::move(d)); }
        void PrintWithExcel(const std::string& s, Done d) override { to.PrintWithExcel(s, std::move(d)); }
        void PrintWithPowerpoint(const std::string& s, Done d) override
        {
            to.PrintWithPowerpoint(s, std::move(d));
        }
        void QuitApplications() override { to.QuitApplications(); }
        void PrepareDocument(const std::string& s) override { to.PrepareDocument(s); }
        ScriptedPrinter& to;
    };
    services.makeDrivers = [this](PrintSession&) { return std::make_unique<Forward>(printer); };
    converter = std::make_unique<cPrinzoConverter>(services);
    // Set after construction because print() calls converter->settings() and setEndConvert(). No
    // print may start before this line.
    printer.converter = converter.get();
}

} // namespace vh::ferrox::test
