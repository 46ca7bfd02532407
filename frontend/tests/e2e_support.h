// What Dropwell's end-to-end tests share, whatever window system shows the window: the real Ferrox
// and office service on a bus of the test's own, a fresh PRINZO installation, real documents saved
// by LibreOffice, the shipped language packs, and documents dropped as a file manager drops them.
#pragma once

#include "frontend/frm_main.h"

#include "common/registry.h"
#include "platform/registry/registry_store.h"
#include "testing/private_bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vh::dropwell::test {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override;

    // Makes the QApplication on the window system the test wants, once per process. Called by
    // SetUp after the bus has given this process a home of its own and before the bus starts.
    virtual void application() = 0;

    // What a window here is given: the registry, recorded dialogs, the server on the bus and a
    // program folder with the German and English packs.
    MainServices services();

    // Drops the documents `names` of docs() on the window's list as one text/uri-list, the way
    // the window receives a drop: a drag entering the list, then the drop.
    void drop(frmMain& w, const std::vector<std::string>& names);
    // Starts the conversion and turns events until it ends (three minutes at most).
    bool convertAndWait(frmMain& w);

    // What poppler reads in a PDF: its page count (-1 when unreadable) and its text.
    int pageCount(const std::string& pdf);
    std::string pdfText(const std::string& pdf);

    std::unique_ptr<vh::testing::PrivateBus> bus;
    std::unique_ptr<reg::RegistryStore> store;
    std::unique_ptr<Registry> registry;
    RecordingDialogs dialogs;
    // The bus's folder, and in it the documents: "Quartalsbericht 2026.doc" (three pages: "Alpha
    // first page", "Bravo second page", "Charlie third page"), "Umsatz.xls" (two sheets,
    // "Firstsheet" and "Secondsheet") and "leer.xls" (one empty sheet, which makes no PDF).
    std::string root, docs;
};

} // namespace vh::dropwell::test
