// prinzo-setup: creates the PRINZO installation and registers the printer.
//   prinzo-setup [--folder DIR] [--spooler PATH] [--belltap PATH] [--remove]
// Without --folder the installation goes into the user's data folder; the programs default to
// the ones installed beside prinzo-setup.
#include "platform/registry/registry_store.h"
#include "prinzo/cups_install.h"
#include "prinzo/installer.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string besideUs(const std::string& name)
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? name : (self.parent_path() / name).string();
}

std::string absolute(const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

} // namespace

int main(int argc, char** argv)
{
    if (vh::prinzo::wantsCups(argc, argv))
        return vh::prinzo::cupsSetupCommand(argc, argv, fs::path(besideUs("")).parent_path().string());
    vh::prinzo::SetupOptions options;
    bool remove = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--remove")
            remove = true;
        else if (arg == "--folder" && i + 1 < argc)
            options.folder = absolute(argv[++i]);
        else if (arg == "--spooler" && i + 1 < argc)
            options.spooler = absolute(argv[++i]);
        else if (arg == "--belltap" && i + 1 < argc)
            options.belltap = absolute(argv[++i]);
        else
            return std::fprintf(stderr,
                       "usage: prinzo-setup [--folder DIR] [--spooler PATH] [--belltap PATH] [--remove]\n"),
                   2;
    }
    if (options.folder.empty())
        options.folder = vh::prinzo::defaultInstallFolder();
    if (options.folder.back() != '/')
        options.folder += '/';
    if (options.spooler.empty())
        options.spooler = besideUs("prinzo-spooler");
    if (options.belltap.empty())
        options.belltap = besideUs("belltap");
    options.splash = besideUs("prinzo-splash");

    auto& store = vh::reg::defaultStore();
    if (remove) {
        auto kept = vh::prinzo::uninstall(store, options);
        if (!kept) {
            std::fprintf(stderr, "prinzo-setup: %s\n", kept.error().description.c_str());
            return 1;
        }
        for (const auto& path : *kept)
            std::printf("kept %s (not empty)\n", path.c_str());
        std::printf("PRINZO removed from %s\n", options.folder.c_str());
        return 0;
    }
    for (const std::string* program : {&options.spooler, &options.belltap})
        if (::access(program->c_str(), X_OK) != 0)
            std::fprintf(stderr, "prinzo-setup: warning: %s is not there yet\n", program->c_str());
    if (auto done = vh::prinzo::install(store, options); !done) {
        std::fprintf(stderr, "prinzo-setup: %s\n", done.error().description.c_str());
        return 1;
    }
    std::printf("PRINZO installed in %s\n", options.folder.c_str());
    return 0;
}
