// Command parsing for inkrest-cli and the hand-over to the tools.
#include "utility/cli/inkrest_cli.h"

#include "platform/core/text.h"
#include "utility/images/image_page.h"
#include "utility/pipeline/bookmarks.h"
#include "utility/pipeline/links.h"
#include "utility/pipeline/stamp.h"
#include "utility/pipeline/stationery.h"
#include "utility/shell/conversion_settings.h"
#include "utility/text/text_page.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>

namespace vh::inkrest {
namespace {

// A tool with its arguments, ready to run on the last document.
using Tool = std::function<Outcome(const PageContext&)>;

// The arguments of one command, taken in order. Too few or too many is a usage problem; the
// first one found is kept, and what is taken after it is "".
class Arguments {
public:
    Arguments(const std::vector<std::string>& all, std::size_t from)
        : m_all(all)
        , m_next(from)
    { }
    // When nothing is left it records "missing WHAT" and returns "". Parsing can then carry on to
    // done() without a separate check.
    std::string take(std::string_view what)
    {
        if (m_next >= m_all.size()) {
            fail("missing " + std::string(what));
            return {};
        }
        return m_all[m_next++];
    }
    bool more() const { return m_next < m_all.size(); }
    // Records leftover arguments as a problem. Commands call it after their last take.
    void done()
    {
        if (more())
            fail("unexpected argument \"" + m_all[m_next] + "\"");
    }
    void fail(std::string problem)
    {
        if (!m_problem)
            m_problem = std::move(problem);
    }
    const std::optional<std::string>& problem() const { return m_problem; }

private:
    const std::vector<std::string>& m_all;
    std::size_t m_next;
    std::optional<std::string> m_problem;
};

// Reads alternating definitions and keywords until "insert". A missing or wrong keyword ends the
// loop through the recorded problem.
Tool bookmarks(Arguments& args)
{
    // bookmark PAGE:TITLE [bookmark PAGE:TITLE ...] insert
    std::vector<std::pair<std::string, std::string>> definitions;
    while (!args.problem()) {
        const std::string definition = args.take("PAGE:TITLE");
        // The split is at the first colon, so the title may contain colons: "3:Part: One" gives
        // page "3" and title "Part: One".
        std::size_t colon = definition.find(':');
        if (colon == std::string::npos) {
            args.fail("a bookmark is PAGE:TITLE, not \"" + definition + "\"");
            break;
        }
        definitions.emplace_back(definition.substr(0, colon), definition.substr(colon + 1));
        const std::string next = args.take("\"insert\" after the bookmarks");
        if (next == "insert")
            break;
        if (next != "bookmark")
            args.fail("expected \"bookmark\" or \"insert\", not \"" + next + "\"");
    }
    args.done();
    // When run, each definition is handed to the list in order, and the first one rejected fails
    // the tool before anything is inserted.
    return [definitions](const PageContext& context) {
        BookmarkList list;
        for (const auto& [page, title] : definitions)
            if (!list.define(context.ui, page, title))
                return Outcome::Failure;
        return InsertBookmarks(context, list);
    };
}

Tool images(Arguments& args)
{
    // Both arguments are taken before done(), so "images png256" reports the missing DPI.
    const std::string device = args.take("DEVICE");
    const std::string dpi = args.take("DPI");
    args.done();
    std::string_view format = imageFormatFor(device);
    // The list of known formats is built only when no earlier problem exists, such as a missing
    // DEVICE that left device empty.
    if (format.empty() && !args.problem()) {
        std::string known;
        for (auto item : imageFormats())
            known += " " + std::string(item.substr(0, item.find(' ')));
        args.fail("unknown image format \"" + device + "\"; one of:" + known);
    }
    return [dpi, format = std::string(format)](const PageContext& context) {
        // The DPI is checked only when the tool runs. Bad text is therefore a tool failure with a
        // message (exit 1), not a usage error.
        int resolution = 0;
        // The whole text must be digits: "300" passes, while "300dpi" and "" do not.
        auto [end, ec] = std::from_chars(dpi.data(), dpi.data() + dpi.size(), resolution);
        if (ec != std::errc {} || end != dpi.data() + dpi.size()) {
            context.ui.message("Please enter an integer.");
            return Outcome::Failure;
        }
        return ConvertToImages(context, {resolution, format});
    };
}

Tool paperSize(Arguments& args)
{
    const std::string name = args.take("NAME");
    args.done();
    // Names match without regard to ASCII case, so "A4" and "a4" both pick the same entry.
    for (const auto& size : paperSizes())
        if (text::equalsIgnoringAsciiCase(paperName(size.entry), name))
            return
                [entry = size.entry](const PageContext& context) { return SelectPaperSize(context, entry); };
    std::string known;
    for (const auto& size : paperSizes())
        known += " " + std::string(paperName(size.entry));
    args.fail("unknown paper size \"" + name + "\"; one of:" + known);
    // The empty Tool is never called, because parseTool returns the recorded problem instead.
    return {};
}

// The tool a command line asks for (without the program's own options); a usage problem is the
// error.
Result<Tool> parseTool(const std::vector<std::string>& arguments)
{
    // Needs at least one argument; runInkrestCli returns earlier when there is none.
    const std::string& command = arguments.front();
    Arguments args(arguments, 1);
    // For commands that take no arguments: rejects extras and wraps the plain function.
    auto alone = [&](Outcome (*tool)(const PageContext&)) -> Tool {
        args.done();
        return tool;
    };
    // The tool is left empty only on paths that record a problem.
    Tool tool;
    if (command == "stamp") {
        std::string text = args.take("TEXT");
        args.done();
        tool = [text](const PageContext& context) { return StampLastDocument(context, text); };
    } else if (command == "number") {
        tool = alone(NumberLastDocument);
    } else if (command == "stationery") {
        const std::string what = args.take("create or impose");
        args.done();
        if (what == "create")
            tool = CreateStationery;
        else if (what == "impose")
            tool = ImposeStationery;
        else
            args.fail("stationery create or stationery impose, not \"" + what + "\"");
    } else if (command == "bookmark") {
        tool = bookmarks(args);
    } else if (command == "links") {
        // With no arguments, links makes the web addresses clickable. Otherwise it takes exactly
        // TEXT and URL.
        if (!args.more()) {
            tool = ConvertUrlsToLinks;
        } else {
            std::string text = args.take("TEXT");
            std::string url = args.take("URL");
            args.done();
            tool = [text, url](const PageContext& context) { return ConvertTextToLinks(context, text, url); };
        }
    } else if (command == "text") {
        tool = alone(ExtractText);
    } else if (command == "summary") {
        tool = alone(BuildSummary);
    } else if (command == "images") {
        tool = images(args);
    } else if (command == "paper-size") {
        tool = paperSize(args);
    } else if (command == "rotation") {
        const std::string choice = args.take("0, 1 or 2");
        args.done();
        if (choice == "0" || choice == "1" || choice == "2")
            tool = [rotation = static_cast<Rotation>(choice[0] - '0')](
                       const PageContext& context) { return ChooseRotation(context, rotation); };
        else
            args.fail("rotation is 0 (as necessary), 1 (none) or 2 (all pages), not \"" + choice + "\"");
    } else if (command == "image-resolution") {
        const std::string choice = args.take("High, Medium or Low");
        args.done();
        const auto known = pdfImageResolutions();
        // The match is exact and case-sensitive against pdfImageResolutions, so "high" is refused.
        if (std::find(known.begin(), known.end(), choice) != known.end())
            tool = [choice](const PageContext& context) { return SetPdfImageResolution(context, choice); };
        else
            args.fail("image-resolution is High, Medium or Low, not \"" + choice + "\"");
    } else {
        args.fail("unknown command \"" + command + "\"");
    }
    // Any problem recorded along the way makes the whole command a usage error.
    if (args.problem())
        return makeError(*args.problem(), kCliUsage, "inkrest-cli");
    return tool;
}

} // namespace

std::string inkrestCliUsage()
{
    return "usage: inkrest-cli [--verbose] COMMAND [ARGUMENTS]\n"
           "Runs one of Inkrest's tools on the last document printed with PRINZO.\n"
           "\n"
           "  stamp TEXT                     stamp TEXT on every page\n"
           "  number                         number the pages\n"
           "  stationery create              make stationery from the last document\n"
           "  stationery impose              lay the stationery under every page\n"
           "  bookmark PAGE:TITLE [bookmark PAGE:TITLE ...] insert\n"
           "                                 add bookmarks\n"
           "  links                          make the web addresses clickable\n"
           "  links TEXT URL                 link every occurrence of TEXT to URL\n"
           "  text                           extract the text (prinzo/temp.txt) and open it\n"
           "  summary                        summarise the extracted text (prinzo/summary.txt)\n"
           "  images DEVICE DPI              one image per page in prinzo/output\n"
           "                                 (bmp256 jpeg jpeggray pcx24b png256 tiff12nc tiff24nc)\n"
           "  paper-size NAME                default paper size (letter, a4, ...)\n"
           "  rotation 0|1|2                 rotate as necessary, no rotation, rotate all pages\n"
           "  image-resolution High|Medium|Low\n"
           "                                 how the printer treats images in its PDFs\n"
           "\n"
           "Messages go to standard output. Exit status: 0 done, 1 the tool failed, 2 usage error.\n";
}

int runInkrestCli(const std::vector<std::string>& arguments, const CliEnvironment& environment)
{
    std::vector<std::string> args = arguments;
    bool verbose = false;
    // The option is recognised only in first place. It is removed so the command is next.
    if (!args.empty() && (args.front() == "--verbose" || args.front() == "-v")) {
        verbose = true;
        args.erase(args.begin());
    }
    // A bare call prints the usage to err with status 2. An explicit help request prints it to out
    // with status 0.
    if (args.empty() || args.front() == "--help" || args.front() == "-h") {
        (args.empty() ? environment.err : environment.out) << inkrestCliUsage();
        return args.empty() ? kCliUsage : kCliSuccess;
    }
    // Messages go to standard output. Verbose detail goes to err only when --verbose was given.
    StreamPageUi ui(environment.out, verbose ? &environment.err : nullptr);
    PageContext context {ui, environment.launcher, environment.installFolder};
    Result<Tool> tool = parseTool(args);
    if (!tool) {
        environment.err << "inkrest-cli: " << tool.error().description << "\n" << inkrestCliUsage();
        return kCliUsage;
    }
    if ((*tool)(context) == Outcome::Success)
        return kCliSuccess;
    // When a tool fails without a message of its own, the user is still told which command failed.
    if (ui.messageCount() == 0)
        environment.out << args.front() << " failed.\n";
    return kCliFailure;
}

} // namespace vh::inkrest
