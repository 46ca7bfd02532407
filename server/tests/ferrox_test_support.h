// Shared pieces of the converter tests: a PRINZO installation in a temporary folder with an
// in-memory registry, a printer list, a printer stand-in that makes the PDFs the way the
// printer names them, and a recorder of the converter's events.
#pragma once

#include "common/inifile.h"
#include "common/registry.h"
#include "platform/printer/printer_layer.h"
#include "platform/registry/registry_store.h"
#include "server/converter/batch_scheduler.h"
#include "server/converter/converter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vh::ferrox::test {

// The event loop the converter's waits run in.
void ensureApplication();

// Runs the event loop until `done` holds or `limit` passes; returns `done()`.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Starts a batch of `converter` and runs the event loop until it has ended.
void runBatch(cPrinzoConverter& converter);

// Prints through a driver call (`print` is given the completion) and runs the event loop until
// the driver has answered; returns its answer.
bool printed(const std::function<void(DocumentPrinter::Done)>& print);

// Waits for the printer's report through `converter` as a driver does; returns what the wait
// answered.
bool awaitEndConvert(cPrinzoConverter& converter, const std::function<bool()>& stop = {});

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

class FakePrinters : public printer::PrinterLayer {
public:
    std::vector<std::string> printers {"PRINZO"};
    std::vector<std::string> installedPrinters() override { return printers; }
    std::string defaultPrinter() override { return printers.empty() ? "" : printers.front(); }
    Result<void> setDefaultPrinter(const std::string&) override { return {}; }
    Result<void> submit(const printer::PrintJob&) override { return {}; }
};

// The settings file as the INI model writes it, so that a restored file compares byte for byte.
inline constexpr const char* kPrinterIni
    = "[Parameters]\r\n"
      "Autolaunch = 0\r\n"
      "Email = 0\r\n"
      "Combine Documents = 0\r\n"
      "Output File = SAMEASDOCUMENT\r\n"
      "Output Folder = \r\n"
      "Fixed Dir = \r\n"
      "ProcessPDF = \r\n"
      "Conversion Parameters = -sDEVICE=pdfwrite -q -dPDFSETTINGS=/default\r\n"
      "Level 1.3 = 1\r\n";

// A PRINZO installation in a temporary folder: the settings file, the registry values that
// the installer writes, and documents to convert.
struct Installation {
    Installation();

    std::string folder() const { return dir.path().toStdString() + "/"; }
    std::string iniPath() const { return folder() + "prinzo/res/prinzo.ini"; }
    std::string snapshotPath() const { return folder() + "prinzo/res/prinzo.swd"; }
    // Creates a document (any content) in the temporary folder and returns its path.
    std::string document(const std::string& name, const std::string& content = "text");
    std::string appData(const std::string& name);

    QTemporaryDir dir;
    std::unique_ptr<reg::RegistryStore> store;
    std::unique_ptr<Registry> registry;
    FakePrinters printers;
    RecordingMessageSeam messages;
    BatchScheduler scheduler;
};

// Stands in for the Office drivers and the printer: "prints" a document by writing the PDF
// where the printer would, and records the printer settings each job saw.
class ScriptedPrinter : public DocumentPrinter {
public:
    struct Job {
        std::string source;
        std::string application; // "Word", "Excel", "Powerpoint"
        std::map<std::string, std::string> settings; // the "Parameters" values at print time
    };
    struct Behaviour {
        bool ok = true; // the driver's result
        bool writesPdf = true; // the printer makes (or extends) the PDF
        std::function<void()> during {}; // runs while the document prints
        // The driver lowers the completion flag and waits for the printer's report through the
        // converter, as the Office drivers do, and answers `ok` when that wait ends.
        bool awaitsReport = false;
        // The driver answers only when the test calls answer().
        bool answersLater = false;
    };

    cPrinzoConverter* converter = nullptr;

    void PrintWithWord(const std::string& source, Done done) override { print(source, "Word", done); }
    void PrintWithExcel(const std::string& source, Done done) override { print(source, "Excel", done); }
    void PrintWithPowerpoint(const std::string& source, Done done) override
    {
        print(source, "Powerpoint", done);
    }
    void QuitApplications() override { ++quits; }
    void PrepareDocument(const std::string& source) override { steps.push_back("prepare " + source); }

    // Gives the answer a driver with `answersLater` holds back; false when none is held.
    bool answer();

    std::map<std::string, Behaviour> behaviour; // by source path; default: prints
    std::vector<Job> jobs;
    std::vector<std::string> steps; // "prepare <source>" and "print <source>", in order
    int quits = 0;
    std::string lastPdf;

private:
    void print(const std::string& source, const char* application, Done done);
    std::function<void()> m_heldAnswer;
};

// A batch clock wound by hand: time stands still until advance() moves it, and a booked tick
// runs when the time it was booked for is reached.
class ManualClock : public BatchClock {
public:
    TimePoint now() const override { return m_now; }
    void after(std::chrono::milliseconds delay, std::function<void()> tick) override;
    void cancel() override { m_tick = nullptr; }
    // Moves time on by `span`, running each tick that falls due on the way (ticks booked by a
    // tick included) at its own time.
    void advance(std::chrono::milliseconds span);
    bool booked() const { return static_cast<bool>(m_tick); }

private:
    TimePoint m_now {};
    TimePoint m_due {};
    std::function<void()> m_tick;
};

// Records the converter's events as text: "BatchStarted", "Begin src dst", "Progress 33",
// "End src dst 1", "Converted src dst", "BatchTerminated".
class EventLog {
public:
    explicit EventLog(cPrinzoConverter& converter);
    std::vector<std::string> events;
    int count(const std::string& prefix) const;
};

// A converter on `installation` whose drivers are `printer`.
struct ConverterUnderTest {
    explicit ConverterUnderTest(
        Installation& installation, std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    ConverterServices services;
    ScriptedPrinter printer;
    std::unique_ptr<cPrinzoConverter> converter;
};

} // namespace vh::ferrox::test
