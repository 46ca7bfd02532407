// The "Batch" page: a queue of Office documents printed one after the other to the default
// printer, and the PRINZO buttons of Word's toolbar.
#pragma once

#include "utility/sheet/property_page.h"

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class BatchPage;
}

namespace vh::inkrest {

class CPropertyPageBatch : public CPropertyPage {
public:
    explicit CPropertyPageBatch(SheetEnvironment& environment);
    ~CPropertyPageBatch() override;

    // The queue as the list shows it.
    std::vector<std::string> queue() const;

protected:
    void initialize() override;

private:
    void addFile();
    void batchPrint();

    std::unique_ptr<Ui::BatchPage> m_form;
    int m_wordButtons; // "Use Word Buttons", read when the page is made
};

} // namespace vh::inkrest
