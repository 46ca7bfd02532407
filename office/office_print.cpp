// office-print over the automation layer.
#include "office/office_print.h"
#include "platform/core/text.h"

#include <map>

namespace vh::office {

using namespace automation;

namespace {

enum class App { Word, Excel, PowerPoint };

// Takes the text after the last dot, but only when that dot follows the last slash, and lowercases
// it before looking it up. For example, "/tmp/Report.DOCX" gives "docx" and so Word,
// "/tmp/v1.0/readme" has no extension and gives nullopt, and "notes." gives "" and also gives
// nullopt.
std::optional<App> applicationFor(const std::string& path)
{
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    const std::string ext = text::lowerAscii(path.substr(dot + 1));
    static const std::map<std::string, App> table = {
        {"doc", App::Word},
        {"dot", App::Word},
        {"rtf", App::Word},
        {"txt", App::Word},
        {"htm", App::Word},
        {"html", App::Word},
        {"xhtm", App::Word},
        {"docx", App::Word},
        {"odt", App::Word},
        {"xls", App::Excel},
        {"xlt", App::Excel},
        {"csv", App::Excel},
        {"xlsx", App::Excel},
        {"ods", App::Excel},
        {"ppt", App::PowerPoint},
        {"pps", App::PowerPoint},
        {"pot", App::PowerPoint},
        {"pptx", App::PowerPoint},
        {"odp", App::PowerPoint},
    };
    auto it = table.find(ext);
    return it == table.end() ? std::nullopt : std::optional<App>(it->second);
}

// Drops the returned value of a call and keeps only its error, so that calls can be assigned to a
// Result<void>.
Result<void> check(const Result<Variant>& result)
{
    if (!result)
        return result.error();
    return {};
}

// Opens the file read-only through the application's collection, prints it, and then closes it
// without saving. Each application picks its printer in its own way: Word through its own
// ActivePrinter property, Excel through a named argument to PrintOut, and PowerPoint through the
// presentation's PrintOptions.
Result<void> printOne(const ObjectPtr& app, App kind, const std::string& file, const std::string& printer)
{
    const char* collection = kind == App::Word ? "Documents"
        : kind == App::Excel                   ? "Workbooks"
                                               : "Presentations";
    auto documents = getObject(app, collection);
    if (!documents)
        return documents.error();
    auto opened = call(*documents, "Open", {}, {{"FileName", file}, {"ReadOnly", true}});
    if (!opened)
        return opened.error();
    auto document = opened->toObject();
    if (!document)
        return document.error();
    // Starts out as success, so that with no printer named the code goes straight to PrintOut.
    Result<void> printed;
    if (kind == App::Word) {
        if (!printer.empty())
            printed = put(app, "ActivePrinter", printer);
        if (printed)
            printed = check(call(*document, "PrintOut"));
    } else if (kind == App::Excel) {
        std::vector<NamedArgument> named;
        if (!printer.empty())
            named.push_back({"ActivePrinter", printer});
        printed = check(call(*document, "PrintOut", {}, named));
    } else {
        if (!printer.empty())
            printed = put(*getObject(*document, "PrintOptions"), "ActivePrinter", printer);
        if (printed)
            printed = check(call(*document, "PrintOut"));
    }
    // Runs even when printing failed, so the document is not left open. A print error is reported
    // before a close error.
    auto closed = check(call(*document, "Close", {}, {{"SaveChanges", false}}));
    if (!printed)
        return printed;
    return closed;
}

} // namespace

// Makes at most one application of each kind at a time, creating it on first use and reusing it
// for later files of that kind. Each failed file is reported on `errors` and counted, and the
// count is returned.
int printFiles(ObjectFactory& factory, const PrintRequest& request, std::ostream& errors)
{
    std::map<App, ObjectPtr> applications;
    int failures = 0;
    for (const std::string& file : request.files) {
        auto report = [&](const Error& error) {
            errors << "office-print: " << file << ": error " << error.number << ": " << error.description
                   << "\n";
            ++failures;
        };
        auto kind = applicationFor(file);
        if (!kind) {
            report(automationError(errors::DocumentUnusable,
                "no application prints this kind of file (Word, Excel or PowerPoint documents)"));
            continue;
        }
        // A reference into the map, so assigning or resetting it changes the stored entry.
        ObjectPtr& app = applications[*kind];
        if (!app) {
            const char* progId = *kind == App::Word ? "Word.Application"
                : *kind == App::Excel               ? "Excel.Application"
                                                    : "Powerpoint.Application";
            auto created = factory.createObject(progId);
            if (!created) {
                report(created.error());
                continue;
            }
            app = *created;
        }
        auto printed = printOne(app, *kind, file, request.printer);
        if (!printed) {
            report(printed.error());
            // An application that has gone away is created again for the next file.
            if (printed.error().number == errors::ServerGone)
                app.reset();
        }
    }
    // Every application still held is asked to quit, and the result is ignored.
    for (auto& [kind, app] : applications)
        if (app)
            (void)call(app, "Quit"); // an application that cannot quit ends with the service
    return failures;
}

const char* const kOfficePrintHelp
    = "usage: office-print [-P PRINTER] FILE...\n"
      "Prints documents through the office automation service, on PRINTER or the default printer.\n"
      "Exit status: 0 all printed, 1 one or more failed, 2 usage.\n";

// Accepts "-P NAME" and "-PNAME", and a later printer option replaces an earlier one. "--" makes
// every remaining argument a file. Any other argument that starts with a dash, including "-"
// alone, is a usage error. For example, ["-Plp2", "a.doc", "--", "-x.xls"] gives printer lp2 and
// the files a.doc and -x.xls.
Result<PrintRequest> parsePrintArguments(const std::vector<std::string>& arguments)
{
    PrintRequest request;
    const char* usage = "usage: office-print [-P PRINTER] FILE...";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "-P") {
            if (i + 1 >= arguments.size())
                return makeError(usage);
            request.printer = arguments[++i];
        } else if (a.rfind("-P", 0) == 0 && a.size() > 2) {
            request.printer = a.substr(2);
        } else if (a == "--help" || a == "-h") {
            // A help request comes back with no files or printer. Arguments after it are not read,
            // but an error found earlier has already been returned.
            PrintRequest help;
            help.help = true;
            return help;
        } else if (a == "--") {
            request.files.insert(request.files.end(), arguments.begin() + long(i) + 1, arguments.end());
            break;
        } else if (!a.empty() && a[0] == '-') {
            return makeError(usage);
        } else {
            request.files.push_back(a);
        }
    }
    // A request with no files is a usage error.
    if (request.files.empty())
        return makeError(usage);
    return request;
}

} // namespace vh::office
