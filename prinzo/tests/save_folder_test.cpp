// The Save As dialog's proposal: out of the printer's hidden folder, into the folder the user last
// chose or the documents folder; a folder the user set stays.
#include "prinzo/tools/save_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

namespace vh::prinzo {
namespace {

TEST(SaveAsFolder, HiddenSuggestionsMoveToWhereUsersKeepDocuments)
{
    // The pid keeps the root apart from other runs; only Last and Documents are created, so
    // "gone", "none" and "PDFs" do not exist, and the cases depend on that.
    const fs::path root = fs::temp_directory_path() / ("vh-saveas-" + std::to_string(::getpid()));
    const std::string last = (root / "Last").string(), documents = (root / "Documents").string();
    fs::create_directories(last);
    fs::create_directories(documents);
    // The suggestion lies in the printer's hidden output folder; chosen lies in a folder the user
    // picked.
    const std::string hidden = (root / ".local/share/prinzo/prinzo/output/report.pdf").string();
    const std::string chosen = (root / "PDFs/report.pdf").string();
    struct Case {
        const char* name;
        std::string suggestion, remembered, documents, expected;
    };
    // A hidden suggestion moves, keeping report.pdf, to the remembered folder if it exists, else
    // to documents if that exists, else stays as it is; a suggestion outside the hidden folder is
    // never moved.
    const Case cases[] = {
        {"the folder last chosen", hidden, last, documents, last + "/report.pdf"},
        {"the documents folder", hidden, "", documents, documents + "/report.pdf"},
        {"a remembered folder that is gone", hidden, (root / "gone").string(), documents,
            documents + "/report.pdf"},
        {"nowhere to go", hidden, "", (root / "none").string(), hidden},
        {"a folder the user set", chosen, last, documents, chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proposedSaveAs(c.suggestion, c.remembered, c.documents), c.expected);
    }

    // A new memory store remembers nothing; remembering a file path stores its folder, so last +
    // "/chosen.pdf" reads back as last.
    auto store = reg::makeMemoryStore();
    EXPECT_EQ(rememberedSaveFolder(*store), "");
    rememberSaveFolder(*store, last + "/chosen.pdf");
    EXPECT_EQ(rememberedSaveFolder(*store), last);
    fs::remove_all(root);
}

} // namespace
} // namespace vh::prinzo
