// Command parsing for inkrest-cli and the hand-over to the tools.
#include "utility/cli/inkrest_cli.h"

#include "utility/images/image_page.h"
#include "utility/pipeline/bookmarks.h"
#include "utility/pipeline/links.h"
#include "utility/pipeline/stamp.h"
#include "utility/pipeline/stationery.h"
#include "utility/shell/conversion_settings.h"
#include "utility/text/text_page.h"

#include <charconv>

namespace vh::inkrest {
namespace {

struct UsageError {
    std::string text;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The arguments of one command, taken in order; too few or too many is a usage error.
class Arguments {
public:
    Arguments(const std::vector<std::string>& all, std::size_t from)
        : m_all(all)
        , m_next(from)
    { }
    const std::string& take(std::string_view what)
    {
        if (m_next >= m_all.size())
            throw UsageError {"missing " + std::string(what)};
        return m_all[m_next++];
    }
    bool more() const { return m_next < m_all.size(); }
    void done() const
    {
        if (more())
            throw UsageError {"unexpected argument \"" + m_all[m_next] + "\""};
    }

private:
    const std::vector<std::string>& m_all;
    std::size_t m_next;
};

Outcome bookmarks(const PageContext& context, Arguments& args)
{
    // bookmark PAGE:TITLE [bookmark PAGE:TITLE ...] insert
    BookmarkList list;
    std::string word = "bookmark";
    for (;;) {
        const std::string& definition = args.take("PAGE:TITLE");
        std::size_t colon = definition.find(':');
        if (colon == std::string::npos)
            throw UsageError {"a bookmark is PAGE:TITLE, not \"" + definition + "\""};
        if (!list.define(context.ui, definition.substr(0, colon), definition.substr(colon + 1)))
            return Outcome::Failure;
        const std::string& next = args.take("\"insert\" after the bookmarks");
        if (next == "insert")
            break;
        if (next != "bookmark")
            throw UsageError {"expected \"bookmark\" or \"insert\", not \"" + next + "\""};
    }
    args.done();
    return InsertBookmarks(context, list);
}

Outcome images(const PageContext& context, Arguments& args)
{
    const std::string& device = args.take("DEVICE");
    const std::string& dpi = args.take("DPI");
    args.done();
    std::string_view format = imageFormatFor(device);
    if (format.empty()) {
        std::string known;
        for (auto item : imageFormats())
            known += " " + std::string(item.substr(0, item.find(' ')));
        throw UsageError {"unknown image format \"" + device + "\"; one of:" + known};
    }
    int resolution = 0;
    auto [end, ec] = std::from_chars(dpi.data(), dpi.data() + dpi.size(), resolution);
    if (ec != std::errc {} || end != dpi.data() + dpi.size()) {
        context.ui.message("Please enter an integer.");
        return Outcome::Failure;
    }
    return ConvertToImages(context, {resolution, std::string(format)});
}

Outcome paperSize(const PageContext& context, Arguments& args)
{
    const std::string& name = args.take("NAME");
    args.done();
    for (const auto& size : paperSizes())
        if (equalsIgnoringCase(paperName(size.entry), name))
            return SelectPaperSize(context, size.entry);
    std::string known;
    for (const auto& size : paperSizes())
        known += " " + std::string(paperName(size.entry));
    throw UsageError {"unknown paper size \"" + name + "\"; one of:" + known};
}

Outcome run(const PageContext& context, const std::vector<std::string>& arguments)
{
    const std::string& command = arguments.front();
    Arguments args(arguments, 1);
    auto alone = [&](auto tool) {
        args.done();
        return tool(context);
    };
    if (command == "stamp") {
        const std::string& text = args.take("TEXT");
        args.done();
        return StampLastDocument(context, text);
    }
    if (command == "number")
        return alone(NumberLastDocument);
    if (command == "stationery") {
        const std::string& what = args.take("create or impose");
        args.done();
        if (what == "create")
            return CreateStationery(context);
        if (what == "impose")
            return ImposeStationery(context);
        throw UsageError {"stationery create or stationery impose, not \"" + what + "\""};
    }
    if (command == "bookmark")
        return bookmarks(context, args);
    if (command == "links") {
        if (!args.more())
            return ConvertUrlsToLinks(context);
        const std::string& text = args.take("TEXT");
        const std::string& url = args.take("URL");
        args.done();
        return ConvertTextToLinks(context, text, url);
    }
    if (command == "text")
        return alone(ExtractText);
    if (command == "summary")
        return alone(BuildSummary);
    if (command == "images")
        return images(context, args);
    if (command == "paper-size")
        return paperSize(context, args);
    if (command == "rotation") {
        const std::string& choice = args.take("0, 1 or 2");
        args.done();
        if (choice == "0" || choice == "1" || choice == "2")
            return ChooseRotation(context, static_cast<Rotation>(choice[0] - '0'));
        throw UsageError {"rotation is 0 (as necessary), 1 (none) or 2 (all pages), not \"" + choice + "\""};
    }
    if (command == "image-resolution") {
        const std::string& choice = args.take("High, Medium or Low");
        args.done();
        for (auto r : pdfImageResolutions())
            if (r == choice)
                return SetPdfImageResolution(context, choice);
        throw UsageError {"image-resolution is High, Medium or Low, not \"" + choice + "\""};
    }
    throw UsageError {"unknown command \"" + command + "\""};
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
    if (!args.empty() && (args.front() == "--verbose" || args.front() == "-v")) {
        verbose = true;
        args.erase(args.begin());
    }
    if (args.empty() || args.front() == "--help" || args.front() == "-h") {
        (args.empty() ? environment.err : environment.out) << inkrestCliUsage();
        return args.empty() ? kCliUsage : kCliSuccess;
    }
    StreamPageUi ui(environment.out, verbose ? &environment.err : nullptr);
    PageContext context {ui, environment.launcher, environment.installFolder};
    try {
        Outcome outcome = run(context, args);
        if (outcome == Outcome::Success)
            return kCliSuccess;
        if (ui.messageCount() == 0)
            environment.out << args.front() << " failed.\n";
        return kCliFailure;
    } catch (const UsageError& e) {
        environment.err << "inkrest-cli: " << e.text << "\n" << inkrestCliUsage();
        return kCliUsage;
    }
}

} // namespace vh::inkrest
