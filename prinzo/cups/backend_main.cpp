// prinzo (CUPS backend): prints each job of the queue "PRINZO" to the PRINZO printer of the user
// who sent it.
//   prinzo                                          lists the device, for lpinfo
//   prinzo JOB-ID USER TITLE COPIES OPTIONS [FILE]  as cupsd runs it (standard input without FILE)
#include "platform/core/program_info.h"
#include "prinzo/cups/backend.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void line(const char* level, std::string_view text)
{
    std::fprintf(stderr, "%s: %.*s\n", level, static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vh::prinzo::cups;
    if (argc == 1) {
        std::printf(
            "direct %s \"Varnholt PRINZO\" \"PRINZO PDF printer\"\n", std::string(kDeviceUri).c_str());
        return BackendOk;
    }
    if (argc == 2 && vh::infoRequest(argc, argv) == vh::InfoRequest::Version)
        return vh::answerInfo(vh::InfoRequest::Version, "prinzo", {});
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::printf(
            "usage: %s job-id user title copies options [file]\n"
            "The CUPS backend of the queue PRINZO: cupsd runs it as root (mode 0700) for each job, and it\n"
            "hands the job to the PRINZO printer of the user who printed it. Without arguments it lists\n"
            "its device for lpinfo. Exit status: 0 handed over, 1 failed, 5 the job was cancelled.\n",
            argv[0]);
        return BackendOk;
    }
    auto args = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!args) {
        std::fprintf(stderr, "usage: %s job-id user title copies options [file]\n", argv[0]);
        return BackendFailed;
    }
    Reporter report {
        [](std::string_view t) { line("INFO", t); }, [](std::string_view t) { line("ERROR", t); }};
    return runBackend(*args, report);
}
