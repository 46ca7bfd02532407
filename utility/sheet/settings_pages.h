// The pages that store printer settings: "Combine", "Rotate", "Autolaunch", "Auto-Name" (with
// its file-name dialog), "Page Size" and "Fonts". Each click stores its setting at once.
#pragma once

#include "utility/sheet/property_page.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CombinePage;
class RotatePage;
class AutolaunchPage;
class AutonamePage;
class PageSizePage;
class FontPage;
class CFileNameDialog;
} // namespace Ui

namespace vh::inkrest {

class CPropertyPageCombine : public CPropertyPage {
public:
    explicit CPropertyPageCombine(SheetEnvironment& environment);
    ~CPropertyPageCombine() override;

protected:
    void initialize() override;

private:
    std::unique_ptr<Ui::CombinePage> m_form;
    int m_combine; // "Combine Documents", read when the page is made
};

class CPropertyPageRotate : public CPropertyPage {
public:
    explicit CPropertyPageRotate(SheetEnvironment& environment);
    ~CPropertyPageRotate() override;

protected:
    void initialize() override;

private:
    std::unique_ptr<Ui::RotatePage> m_form;
};

class CAutoLaunchPropertyPage : public CPropertyPage {
public:
    explicit CAutoLaunchPropertyPage(SheetEnvironment& environment);
    ~CAutoLaunchPropertyPage() override;

protected:
    void initialize() override;

private:
    std::unique_ptr<Ui::AutolaunchPage> m_form;
    int m_display; // "Autolaunch" and "Email", read when the page is made
    int m_email;
};

// The fixed output file's name, checked before the dialog closes with OK.
class CFileNameDialog : public QDialog {
public:
    CFileNameDialog(const QString& fileName, QWidget* parent);
    ~CFileNameDialog() override;
    QString fileName() const;
    void accept() override;

private:
    std::unique_ptr<Ui::CFileNameDialog> m_form;
};

class CAutonamePropertyPage : public CPropertyPage {
public:
    explicit CAutonamePropertyPage(SheetEnvironment& environment);
    ~CAutonamePropertyPage() override;

    // -1 until the page is first shown, then the index of the selected button.
    int namingMode() const { return m_mode; }

protected:
    void initialize() override;

private:
    void showMode();
    void chooseFixedFile();

    std::unique_ptr<Ui::AutonamePage> m_form;
    int m_mode = -1;
    QString m_fixedFile;
};

class CPropertyPagePageSize : public CPropertyPage {
public:
    explicit CPropertyPagePageSize(SheetEnvironment& environment);
    ~CPropertyPagePageSize() override;

protected:
    void initialize() override;

private:
    void selectStoredSize();

    std::unique_ptr<Ui::PageSizePage> m_form;
};

class CPropetyPageFont : public CPropertyPage {
public:
    explicit CPropetyPageFont(SheetEnvironment& environment);
    ~CPropetyPageFont() override;

protected:
    void initialize() override;

private:
    std::unique_ptr<Ui::FontPage> m_form;
};

} // namespace vh::inkrest
