// office-print [-P PRINTER] FILE...: prints documents through the office automation service.
#include "office/client/office_client.h"
#include "office/office_print.h"
#include "platform/core/program_info.h"

#include <QCoreApplication>
#include <iostream>

int main(int argc, char** argv)
{
    // These requests are answered before the QCoreApplication is built.
    if (auto asked = vh::infoRequest(argc, argv); asked != vh::InfoRequest::None)
        return vh::answerInfo(asked, "office-print", vh::office::kOfficePrintHelp);
    QCoreApplication app(argc, argv);
    auto request = vh::office::parsePrintArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!request) {
        std::cerr << request.error().description << "\n";
        // Bad arguments exit with 2, apart from the 1 that failed prints give.
        return 2;
    }
    if (request->help) {
        std::cout << vh::office::kOfficePrintHelp;
        return 0;
    }
    auto factory = vh::automation::makeOfficeServiceFactory();
    // Exits 0 only when no file failed; the failure count itself is not passed on.
    return vh::office::printFiles(*factory, *request, std::cerr) == 0 ? 0 : 1;
}
