// ferrox-convert's command line.
#include "server/client/convert_cli.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

using namespace vh::ferrox;

// A relative path is joined to the working directory passed as the second argument, and an
// absolute one is kept. Spaces and the extension's case survive. After "--", "-dash.txt" is taken
// as a document and not as an option.
TEST(ConvertArguments, OptionsAndAbsolutePaths)
{
    auto r = parseConvertArguments(
        {"--merge", "out/all.PDF", "--quality", "prepress", "--language", "deutsch", "--halt-on-error",
            "--show", "--mail", "./a b.doc", "/abs/c.xls", "--", "-dash.txt"},
        "/home/u/work");
    ASSERT_TRUE(r.ok()) << r.error().description;
    EXPECT_TRUE(r->merge);
    EXPECT_EQ(r->mergeOutput, "/home/u/work/out/all.PDF");
    // The quality name "prepress" is read as the number 4.
    EXPECT_EQ(r->quality, std::int16_t(4));
    EXPECT_EQ(r->language, "deutsch");
    EXPECT_TRUE(r->haltOnError && r->show && r->mail);
    EXPECT_EQ(r->files,
        (std::vector<std::string> {"/home/u/work/a b.doc", "/abs/c.xls", "/home/u/work/-dash.txt"}));

    // The working directory ends in a slash here, yet "/w/" with "x.doc" gives "/w/x.doc", with no
    // doubled slash.
    auto plain = parseConvertArguments({"--merge", "x.doc"}, "/w/");
    ASSERT_TRUE(plain.ok());
    // Above, "out/all.PDF" after --merge became the output; here "x.doc" is taken as a document
    // and the output stays empty.
    EXPECT_EQ(plain->mergeOutput, "") << "a document after --merge is no output name";
    EXPECT_EQ(plain->files, (std::vector<std::string> {"/w/x.doc"}));
}

TEST(ConvertArguments, BadUsageIsRefused)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    // Each case must fail: no document at all, a quality name that is not known, an option at the
    // end with no value, and an option that is not known.
    const Case cases[] = {
        {"no document", {"--show"}},
        {"unknown quality", {"--quality", "best", "a.doc"}},
        {"missing value", {"a.doc", "--language"}},
        {"unknown option", {"--fast", "a.doc"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(parseConvertArguments(k.arguments, "/w").ok());
    }
}

TEST(QuietBusMessages, OnlyTheBusLibrarysNotesOnNameOwnersAreKeptFromTheUser)
{
    // The list is static because qInstallMessageHandler takes a plain function pointer, so the
    // lambda cannot capture anything.
    static std::vector<std::string> seen;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        seen.push_back(text.toStdString());
    });
    // The quiet handler goes in over the capturing one. The expectation shows it drops the
    // name-owner note and passes other messages on to the handler it replaced.
    installQuietBusMessages();
    qWarning("QDBusConnection: name 'org.varnholt.Ferrox' had owner '' but we thought it was ':1.1'");
    qWarning("QDBusConnection: something else");
    // Passing nullptr puts Qt's default handler back, so later tests log as usual.
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string> {"QDBusConnection: something else"}));
}
