// The completion wait: CPU the server spends while the printer works, and the delay from the
// notifier's write to the end of the wait. The notifier is played by a thread with a registry
// connection of its own, writing to the same SQLite registry as a separate process would.
#include "common/registry.h"
#include "platform/printer/printer_layer.h"
#include "platform/registry/registry_store.h"
#include "server/converter/batch_scheduler.h"
#include "server/converter/converter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sys/resource.h>
#include <thread>

using namespace vh::ferrox;
using Clock = std::chrono::steady_clock;

namespace {

class Printers : public vh::printer::PrinterLayer {
public:
    std::vector<std::string> installedPrinters() override { return {"PRINZO"}; }
    std::string defaultPrinter() override { return "PRINZO"; }
    vh::Result<void> setDefaultPrinter(const std::string&) override { return {}; }
    vh::Result<void> submit(const vh::printer::PrintJob&) override { return {}; }
};

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

struct Setup {
    Setup()
    {
        static int argc = 1;
        static char name[] = "ferrox_wait_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        const std::string root = dir.path().toStdString();
        QDir().mkpath(dir.path() + "/prinzo/res");
        QDir().mkpath(dir.path() + "/registry");
        std::ofstream(root + "/prinzo/res/prinzo.ini") << "[Parameters]\r\nAutolaunch = 0\r\nEmail = 0\r\n";
        store = vh::reg::openSqliteStore(root + "/registry");
        vh::Registry registry(*store);
        registry.SetKey(vh::HKEY_LOCAL_MACHINE, "Software\\Prinzo", vh::reg::REG_SZ, "Path", root + "/");
        registry.SetKey(vh::HKEY_LOCAL_MACHINE, "Software\\Varnholt\\DLLs\\Ferrox", vh::reg::REG_SZ,
            "EndProcessExe", "/bin/true");
        services.store = store.get();
        services.printers = &printers;
        services.messages = &messages;
        services.scheduler = &scheduler;
        converter = std::make_unique<cPrinzoConverter>(services);
    }
    // Waits while a "notifier" thread writes the flag after `delay`; returns the time from that
    // write to the end of the wait.
    Clock::duration waitOnce(std::chrono::milliseconds delay)
    {
        converter->setEndConvert(false);
        Clock::time_point written;
        std::thread notifier([&] {
            auto own = vh::reg::openSqliteStore(dir.path().toStdString() + "/registry");
            vh::Registry registry(*own);
            std::this_thread::sleep_for(delay);
            written = Clock::now();
            registry.SetKey(vh::HKEY_CURRENT_USER, "Software\\Varnholt\\DLLs\\Ferrox", vh::reg::REG_SZ,
                "EndConvert", "TRUE");
        });
        bool waited = false;
        converter->awaitEndConvert({}, [&](bool) { waited = true; });
        while (!waited)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto ended = Clock::now();
        notifier.join();
        return ended - written;
    }

    QTemporaryDir dir;
    std::unique_ptr<vh::reg::RegistryStore> store;
    Printers printers;
    RecordingMessageSeam messages;
    BatchScheduler scheduler;
    ConverterServices services;
    std::unique_ptr<cPrinzoConverter> converter;
};

// CPU share of one core used by the server during a 10 s wait for the printer.
void BM_WaitCpu(benchmark::State& state)
{
    Setup setup;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        const auto before = Clock::now();
        setup.waitOnce(std::chrono::seconds(10));
        const double wall = std::chrono::duration<double>(Clock::now() - before).count();
        state.counters["cpu_percent"] = 100.0 * (cpuSeconds() - cpuBefore) / wall;
    }
}
BENCHMARK(BM_WaitCpu)->Iterations(1)->Unit(benchmark::kSecond);

// Delay from the notifier's write to the end of the wait, median of 40 waits.
void BM_WaitLatency(benchmark::State& state)
{
    Setup setup;
    for (auto _ : state) {
        std::vector<double> ms;
        for (int i = 0; i < 40; ++i)
            ms.push_back(std::chrono::duration<double, std::milli>(
                setup.waitOnce(std::chrono::milliseconds(100 + 7 * i)))
                             .count());
        std::sort(ms.begin(), ms.end());
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["max_ms"] = ms.back();
    }
}
BENCHMARK(BM_WaitLatency)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
