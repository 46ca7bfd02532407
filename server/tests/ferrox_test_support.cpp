#include "server/tests/ferrox_test_support.h"

#include "common/prinzo_install.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <fstream>
#include <sstream>

namespace vh::ferrox::test {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "ferrox_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

Installation::Installation()
    : store(reg::makeMemoryStore())
{
    ensureApplication();
    QDir().mkpath(dir.path() + "/prinzo/res");
    writeText(iniPath(), kPrinterIni);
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
    return registry->GetKey(HKEY_CURRENT_USER, std::string(prinzo::kFerroxKey), 1, name);
}

bool ScriptedPrinter::print(const std::string& source, const char* application)
{
    Job job {source, application, {}};
    IniFile ini;
    ini.Load(converter->settings().printerIni);
    for (const IniGroup& group : ini.vListGroup)
        if (group.nom == "Parameters")
            for (const IniVar& var : group.ListVar)
                job.settings[var.nom] = var.value;
    jobs.push_back(job);
    steps.push_back("print " + source);

    const Behaviour b = behaviour.count(source) ? behaviour[source] : Behaviour {};
    if (b.during)
        b.during();
    if (b.writesPdf) {
        // The printer's naming: a full Output File is the PDF; a bare name goes into Output
        // Folder; combining appends to the last PDF.
        const std::string& file = job.settings["Output File"];
        std::string pdf
            = !file.empty() && file.front() == '/' ? file : job.settings["Output Folder"] + file + ".pdf";
        if (job.settings["Combine Documents"] == "1" && !lastPdf.empty())
            pdf = lastPdf;
        std::ofstream(pdf, std::ios::binary | std::ios::app) << "%PDF page of " << source << "\n";
        lastPdf = pdf;
    }
    return b.ok;
}

EventLog::EventLog(cPrinzoConverter& c)
{
    auto s = [](const QString& text) { return text.toStdString(); };
    QObject::connect(&c, &cPrinzoConverter::BatchStarted, [this] { events.push_back("BatchStarted"); });
    QObject::connect(&c, &cPrinzoConverter::BatchTerminated, [this] { events.push_back("BatchTerminated"); });
    QObject::connect(&c, &cPrinzoConverter::BeginConvertion,
        [this, s](const QString& a, const QString& b) { events.push_back("Begin " + s(a) + " " + s(b)); });
    QObject::connect(&c, &cPrinzoConverter::FileConverted, [this, s](const QString& a, const QString& b) {
        events.push_back("Converted " + s(a) + " " + s(b));
    });
    QObject::connect(
        &c, &cPrinzoConverter::EndConvertion, [this, s](const QString& a, const QString& b, bool ok) {
            events.push_back("End " + s(a) + " " + s(b) + (ok ? " 1" : " 0"));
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
    struct Forward : DocumentPrinter {
        explicit Forward(ScriptedPrinter& p)
            : to(p)
        { }
        bool PrintWithWord(const std::string& s) override { return to.PrintWithWord(s); }
        bool PrintWithExcel(const std::string& s) override { return to.PrintWithExcel(s); }
        bool PrintWithPowerpoint(const std::string& s) override { return to.PrintWithPowerpoint(s); }
        void QuitApplications() override { to.QuitApplications(); }
        void PrepareDocument(const std::string& s) override { to.PrepareDocument(s); }
        ScriptedPrinter& to;
    };
    services.makeDrivers = [this](cPrinzoConverter&) { return std::make_unique<Forward>(printer); };
    converter = std::make_unique<cPrinzoConverter>(services);
    printer.converter = converter.get();
}

} // namespace vh::ferrox::test
