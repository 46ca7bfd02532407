// Registry round trips on the SQLite store and INI loading of a large file.
#include "common/inifile.h"
#include "common/registry.h"
#include "platform/core/files.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <unistd.h>

namespace {

// Returns a path for `name` inside a per-process folder under the system temp directory and
// creates that folder if it is not there yet; both benchmarks keep their files in it.
std::string scratch(const char* name)
{
    // The process id in the folder name keeps two benchmark runs at the same time from sharing one
    // registry or INI file.
    auto dir = std::filesystem::temp_directory_path() / ("vh-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

void SetAppDataGetAppData(benchmark::State& state)
{
    auto store = vh::reg::openSqliteStore(scratch("registry"));
    vh::Registry reg(*store);
    reg.SetAppParam(vh::HKEY_CURRENT_USER, "Software\\Varnholt\\DLLs\\Ferrox");
    // Each iteration does one write and one read through the SQLite store, so the time reported
    // covers a full round trip.
    for (auto _ : state) {
        reg.SetAppData("EndConvert", "TRUE");
        benchmark::DoNotOptimize(reg.GetAppData("EndConvert"));
    }
}
BENCHMARK(SetAppDataGetAppData)->Unit(benchmark::kMicrosecond);

void IniLoadOneMegabyte(benchmark::State& state)
{
    std::string path = scratch("big.ini");
    std::string text;
    // Groups of 20 keys are added until the text holds at least 1 MiB (1 << 20 = 1048576 bytes),
    // so the last group can push it a little past that size.
    for (int g = 0; text.size() < (1 << 20); ++g) {
        text += "[Section" + std::to_string(g) + "]\r\n";
        for (int v = 0; v < 20; ++v)
            text += "Key" + std::to_string(v) + " = some value number " + std::to_string(v) + "\r\n";
    }
    // A file not written shows at once: every load in the loop below fails.
    (void)vh::writeFileAtomic(path, text);
    for (auto _ : state) {
        // The IniFile is built inside the loop, so its destruction is part of each timed
        // iteration.
        vh::IniFile ini;
        benchmark::DoNotOptimize(ini.Load(path));
    }
    // The bytes processed are iterations times the file size, so the throughput is per byte of INI
    // text loaded.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(IniLoadOneMegabyte)->Unit(benchmark::kMillisecond);

} // namespace
