// A PRINZO installation for tests, made by prinzo-setup in a folder of the test's choosing with a
// registry and data folder of its own, so that nothing of the user's is read or changed.
#pragma once

#include "platform/core/result.h"

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vh::testing {

using Environment = std::vector<std::pair<std::string, std::string>>;

// What the printer's programs need to see to work in a test's installation under `root`: the
// registry in root/registry, the data folder root/data, and no desktop program opened for a PDF.
// Pass it to every program a test starts, or set it in the test process when it calls the
// programs' code itself.
Environment prinzoTestEnvironment(const std::filesystem::path& root);

// What a program a test ran did: its exit code (-1 when it timed out or was killed by a signal)
// and what it wrote to standard output and error.
struct Ran {
    int code = -1;
    std::string output;
};

// Runs `program` as the printer's programs run for a test: with `environment` added and no display
// (DISPLAY and WAYLAND_DISPLAY unset, so no dialog can appear), its output kept in `outputFile`.
Ran runWithoutDisplay(const std::string& program, std::vector<std::string> arguments,
    const Environment& environment, const std::string& outputFile, std::chrono::seconds timeout);
// The same with nothing added to the environment, the output kept in a temporary file that is
// removed again.
Ran runWithoutDisplay(
    const std::string& program, std::vector<std::string> arguments, std::chrono::seconds timeout);

class PrinzoInstall {
public:
    // Runs `setupProgram` --folder root/`folderName`/ with prinzoTestEnvironment(root). Fails with
    // prinzo-setup's output when it does.
    static Result<PrinzoInstall> make(
        const std::string& setupProgram, const std::filesystem::path& root, std::string_view folderName);

    const std::string& folder() const { return m_folder; } // the install folder, ending in "/"
    std::string path(std::string_view relative) const { return m_folder + std::string(relative); }
    Environment environment() const { return prinzoTestEnvironment(m_root); }

    // Sets the value of the first line "`key`=" in prinzo.ini, keeping every other byte; fails
    // when there is none. ("Output File" SAMEASDOCUMENT: each PDF named after its job, no dialog.)
    Result<void> setSetting(std::string_view key, std::string_view value) const;

    // Hands the PostScript `job` to the printer PRINZO with `printProgram` (prinzo-print -P PRINZO
    // -T `title`), with this installation's environment and no display, and waits up to a minute
    // for the PDF the spooler makes of it, named after the title as "Output File" SAMEASDOCUMENT
    // names it (prinzo/output/`title`.pdf). The PDF's path; the error says what prinzo-print said,
    // or that no PDF came, with the printer's log.
    Result<std::string> printAndWait(
        const std::string& printProgram, std::string_view title, const std::string& job) const;

private:
    std::filesystem::path m_root;
    std::string m_folder;
};

// A bare install folder for tests of the tools that need no printer: a temporary folder named
// `name` (put a quote or "$(...)" in it, so that a script that quotes badly fails) holding the
// sub-folders given ("prinzo/res/convert", ...). Removed, with all in it, with the object.
class InstallTree {
public:
    InstallTree(std::string_view name, std::initializer_list<std::string_view> subfolders);
    ~InstallTree();
    InstallTree(const InstallTree&) = delete;
    InstallTree& operator=(const InstallTree&) = delete;

    const std::string& folder() const { return m_folder; } // ending in "/"

    // Files below the folder, named relative to it.
    std::string path(std::string_view relative) const { return m_folder + std::string(relative); }
    Result<void> write(std::string_view relative, std::string_view bytes) const;
    std::string read(std::string_view relative) const; // "<missing>" when there is no such file
    bool exists(std::string_view relative) const;

private:
    std::string m_folder;
};

} // namespace vh::testing
