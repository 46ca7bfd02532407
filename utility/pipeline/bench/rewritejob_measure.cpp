// RewriteJob beside cp on the same job file: throughput and peak memory (each run is a process of
// its own, measured with wait4). Usage: rewritejob_measure [folder to work in; default /tmp]
//   rewritejob_measure --rewrite INSTALL_FOLDER TIME_FILE   (the measured child: one stamp rewrite)
// The child also times the RewriteJob call alone, which is what a page pays: Inkrest is running
// already, while loading this program's libraries takes tens of milliseconds. Its peak memory is
// shown beside that of the same child rewriting an empty job (start-up alone).
#include "utility/pipeline/job_file.h"
#include "utility/pipeline/stamp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vh::inkrest;

namespace {

int rewriteChild(const std::string& folder, const std::string& timeFile)
{
    StreamPageUi ui(std::cerr);
    vh::SystemLauncher launcher;
    PageContext context {ui, launcher, [&] { return folder; }};
    const auto start = std::chrono::steady_clock::now();
    const bool done = RewriteJob(context, PlacementMode::PageMarker,
        InsertionSource::fixed(stampOverlay(PlacementMode::PageMarker, "BENCH", "")));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ofstream(timeFile) << seconds << "\n";
    return done ? 0 : 1;
}

struct Run {
    double seconds;
    long maxRssKb;
    double callSeconds = 0; // the RewriteJob call alone
};

Run runChild(std::vector<std::string> argv)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage { };
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::cerr << argv[0] << " failed\n";
    return {seconds, usage.ru_maxrss};
}

void makeJob(const std::string& path, std::size_t megabytes)
{
    std::ofstream out(path, std::ios::binary);
    out << "%!PS-Adobe-3.0\r\n%%EndComments\r\n%%BeginProlog\r\n%%EndProlog\r\n";
    const std::string line = "0 0 moveto 100 100 lineto stroke 1 0 0 setrgbcolor\r\n";
    std::size_t written = 0;
    for (int page = 1; written < megabytes * 1000 * 1000; ++page) {
        const std::string head = "%%Page: " + std::to_string(page) + " " + std::to_string(page)
            + "\r\n%%BeginPageSetup\r\n%%EndPageSetup\r\n";
        out << head;
        written += head.size();
        for (int i = 0; i < 60; ++i, written += line.size())
            out << line;
        out << "showpage\r\n";
    }
    out << "%%Trailer\r\n%%EOF\r\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--rewrite") == 0)
        return rewriteChild(argv[2], argv[3]);
    // A folder of our own inside the one named, so that removing it at the end takes nothing else.
    std::string pattern = (std::filesystem::path(argc > 1 ? argv[1] : std::filesystem::temp_directory_path())
        / "rewritejob_measure.XXXXXX")
                              .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        return 1;
    }
    const std::filesystem::path base = pattern;
    std::filesystem::create_directories(base / "prinzo");
    const std::string self = std::filesystem::canonical("/proc/self/exe");
    const std::string job = (base / "prinzo/temp.ps").string();
    const std::string timeFile = (base / "time.txt").string();
    auto rewrite = [&] {
        Run run = runChild({self, "--rewrite", base.string() + "/", timeFile});
        std::ifstream(timeFile) >> run.callSeconds;
        return run;
    };
    // Start-up alone: the same child on an empty job.
    long startupRss = 0;
    for (int round = 0; round < 3; ++round) {
        std::ofstream(job, std::ios::trunc).close();
        startupRss = std::max(startupRss, rewrite().maxRssKb);
    }
    std::printf("RewriteJob child on an empty job: peak RSS %ld kB\n", startupRss);
    std::printf("%-8s %-18s %10s %10s %12s %14s\n", "job", "measured", "median s", "MB/s", "peak RSS kB",
        "above start kB");
    for (std::size_t mb : {20, 200}) {
        const std::string original = (base / "original.ps").string();
        makeJob(original, mb);
        const double size = static_cast<double>(std::filesystem::file_size(original)) / 1e6;
        // The median of five runs each, interleaved, so that a busy machine hurts both alike.
        // Each run starts with nothing waiting to be written back, as a job printed a while ago
        // does: otherwise the write-back of the file just prepared is measured too (replacing a
        // job whose pages are still being written waits for them).
        // "cp onto a job" copies over an existing file of the job's size, as RewriteJob replaces
        // temp.ps: both then pay for freeing the old file and, on ext4, for writing the new data
        // out before the old file is replaced.
        std::vector<Run> runs[4];
        for (int round = 0; round < 5; ++round) {
            std::filesystem::remove(base / "copy.ps");
            ::sync();
            runs[0].push_back(runChild({"cp", original, (base / "copy.ps").string()}));
            std::filesystem::copy_file(original, job, std::filesystem::copy_options::overwrite_existing);
            ::sync();
            runs[1].push_back(rewrite());
            runs[2].push_back({runs[1].back().callSeconds, runs[1].back().maxRssKb});
            std::filesystem::copy_file(
                original, base / "existing.ps", std::filesystem::copy_options::overwrite_existing);
            ::sync();
            runs[3].push_back(runChild({"cp", original, (base / "existing.ps").string()}));
        }
        const char* names[] = {"cp", "RewriteJob process", "RewriteJob call", "cp onto a job"};
        for (int i = 0; i < 4; ++i) {
            std::sort(runs[i].begin(), runs[i].end(),
                [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
            long peak = 0;
            for (const Run& r : runs[i])
                peak = std::max(peak, r.maxRssKb);
            const Run& median = runs[i][runs[i].size() / 2];
            const bool rewriting = i == 1 || i == 2;
            std::printf("%-8s %-18s %10.3f %10.1f %12ld %14s\n", (std::to_string(mb) + " MB").c_str(),
                names[i], median.seconds, size / median.seconds, peak,
                rewriting ? std::to_string(peak - startupRss).c_str() : "");
        }
    }
    std::filesystem::remove_all(base);
    return 0;
}
