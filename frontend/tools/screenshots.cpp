// Takes the screenshots of Dropwell's windows that the documentation and reviews use: the main
// window with the skin Corvale and with the built-in layout, in German and English, idle and
// busy, and the about window. Runs on any display (Xvfb in scripts); the converter is scripted.
//   dropwell-shots <program folder> <output folder>
#include "frontend/frm_main.h"

#include "platform/registry/registry_store.h"
#include "server/rules/dll_text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace vh::dropwell;

namespace {

void save(QWidget* w, const QString& path)
{
    QTest::qWait(150);
    if (!w->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: dropwell-shots <program folder> <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    const QString out = QString::fromLocal8Bit(argv[2]) + "/";
    QDir().mkpath(out);
    // The built-in layout shows where no skin is installed: a program folder with the packs only.
    QTemporaryDir bare;
    QDir().mkpath(bare.path() + "/language");
    for (const QString& pack : QDir(folder + "language").entryList({"*.slg"}))
        QFile::copy(folder + "language/" + pack, bare.path() + "/language/" + pack);

    auto store = vh::reg::makeMemoryStore();
    vh::Registry registry(*store);
    registry.SetAppParam(vh::HKEY_CURRENT_USER, kAppKey, 1);
    RecordingDialogs dialogs;
    auto factory = []() -> std::unique_ptr<Converter> {
        auto c = std::make_unique<FakeConverter>();
        // The server's own names, so that the pictures (and the manual) show what the window shows.
        c->qualities = [](const QString& language) {
            vh::ferrox::DllText text;
            text.LoadLanguage(language.toStdString());
            QStringList names;
            for (const std::string& name : text.QualityList())
                names << QString::fromStdString(name);
            return names;
        };
        return c;
    };

    struct Shot {
        const char* name;
        const char* skin;
        const char* language;
        bool busy;
    };
    const Shot shots[] = {
        {"main-corvale-de-idle", "Corvale", "deutsch", false},
        {"main-corvale-de-busy", "Corvale", "deutsch", true},
        {"main-corvale-en-idle", "Corvale", "english", false},
        {"main-corvale-en-busy", "Corvale", "english", true},
        {"main-corvale-fr-idle", "Corvale", "francais", false},
        {"main-corvale-fr-busy", "Corvale", "francais", true},
        {"main-builtin-de-idle", "None", "deutsch", false},
        {"main-builtin-de-busy", "None", "deutsch", true},
        {"main-builtin-en-idle", "None", "english", false},
        {"main-builtin-en-busy", "None", "english", true},
    };
    for (const Shot& s : shots) {
        registry.SetAppData("Skin", s.skin);
        registry.SetAppData("Language", s.language);
        const bool builtIn = QString(s.skin) == "None";
        frmMain w({registry, dialogs, factory, builtIn ? bare.path() + "/" : folder});
        if (!w.load())
            return 1;
        const QString language = s.language;
        if (language == "english")
            w.dropFiles({"/home/anna/Documents/Quarterly report 2026.doc",
                "/home/anna/Documents/Sales overview.xls"});
        else if (language == "francais")
            w.dropFiles({"/home/anna/Documents/Rapport trimestriel 2026.doc",
                "/home/anna/Documents/Synthèse des ventes.xls"});
        else
            w.dropFiles({"/home/anna/Dokumente/Quartalsbericht 2026.doc",
                "/home/anna/Dokumente/Umsatz Übersicht.xls"});
        w.LstFile->setCurrentRow(0);
        w.OptShow->setChecked(true);
        w.session().setConverted(false);
        w.show();
        if (s.busy) {
            w.convert();
            emit static_cast<FakeConverter*>(w.PDFLib())->OnProgress(45);
        }
        save(&w, out + s.name + ".png");
        if (qEnvironmentVariableIsSet("DROPWELL_SHOTS_DEBUG"))
            std::fprintf(stderr, "%s icon %d,%d %dx%d visible %d null %d\n", s.name, w.ImmIcon->x(),
                w.ImmIcon->y(), w.ImmIcon->width(), w.ImmIcon->height(), w.ImmIcon->isVisible(),
                w.ImmIcon->pixmap().isNull());
        if (!s.busy && QString(s.skin) == "Corvale") {
            // Where the option captions take clicks (red) within the zones the skin gives them
            // (grey): the rest of each zone is background.
            QTest::qWait(150);
            QPixmap picture = w.grab();
            QPainter p(&picture);
            for (CaptionLabel* caption : {w.LblMail, w.LblShow, w.LblLink}) {
                p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
                p.drawRect(QRect(caption->pos(), caption->size()).adjusted(0, 0, -1, -1));
                p.setPen(QPen(QColor(220, 30, 30), 1));
                p.drawRect(caption->hitRect().translated(caption->pos()).adjusted(0, 0, -1, -1));
            }
            p.end();
            picture.save(out + QString(s.name).replace("main-", "captions-").replace("-idle", "") + ".png");
        }
        if (QString(s.name) == "main-corvale-de-idle") {
            w.showAbout();
            save(w.about(), out + "about-corvale-de.png");
            w.about()->hide();
        }
        if (QString(s.name) == "main-builtin-en-idle") {
            w.showAbout();
            save(w.about(), out + "about-builtin-en.png");
            w.about()->hide();
        }
        if (s.busy)
            emit static_cast<FakeConverter*>(w.PDFLib())->BatchTerminated();
        w.close();
    }
    return 0;
}
