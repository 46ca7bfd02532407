/*
 * Reads the first argument as a help or version request and answers it on standard output with
 * exit status 0. answerInfo prints "PROGRAM VERSION" only for Version; any other request, None
 * included, prints the given help text.
 */
#include "platform/core/program_info.h"

#include <cstdio>
#include <string>

namespace vh {

InfoRequest infoRequest(int argc, char** argv)
{
    if (argc < 2 || !argv[1])
        return InfoRequest::None;
    std::string_view first = argv[1];
    if (first == "--help" || first == "-h")
        return InfoRequest::Help;
    if (first == "--version")
        return InfoRequest::Version;
    return InfoRequest::None;
}

std::string_view toolkitVersion()
{
    return VH_VERSION;
}

int answerInfo(InfoRequest request, std::string_view program, std::string_view help)
{
    std::string text = request == InfoRequest::Version
        ? std::string(program) + " " + std::string(toolkitVersion()) + "\n"
        : std::string(help);
    // Help without a final newline gets one, so "usage" prints as "usage\n"; an empty text stays
    // empty and writes nothing.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace vh
