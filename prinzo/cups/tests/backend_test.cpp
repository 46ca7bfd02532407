// The CUPS backend's work as the user: titles that must stay harmless, the job's environment, and
// the hand-off to the user's spooler (the real one, with gs), whose outcome is the job's.
#include "platform/core/files.h"
#include "platform/printer/spool_folder.h"
#include "prinzo/cups/backend.h"
#include "prinzo/installer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vh;
using namespace vh::prinzo::cups;

namespace {

// cleanTitle keeps quotes, shell syntax and valid UTF-8 byte for byte, and puts one underscore in
// place of each control byte and each byte of an invalid sequence. For example, "abc\xe2\x82" is
// cut off after two bytes of a three-byte sequence, so it becomes "abc__". The overlong "\xc0\xaf"
// gives "__" and the three-byte surrogate gives "___". An empty title becomes "untitled".
TEST(CupsBackend, TitlesKeepTheirTextButNoControlOrBrokenBytes)
{
    struct Case {
        std::string_view name, title, expected;
    };
    const Case cases[] = {
        {"plain", "Report 2024.pdf", "Report 2024.pdf"},
        {"shell text stays text", "a \"b\" 'c' $(touch x) `id`; rm", "a \"b\" 'c' $(touch x) `id`; rm"},
        {"line breaks and tabs", "one\ntwo\r\tthree\x7f", "one_two__three_"},
        {"UTF-8 kept", "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x96\xa8",
            "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x96\xa8"},
        {"Latin-1 byte",
            "Gr\xfc\xdf"
            "e",
            "Gr__e"},
        {"cut sequence at the end", "abc\xe2\x82", "abc__"},
        {"overlong slash",
            "a\xc0\xaf"
            "b",
            "a__b"},
        {"surrogate", "\xed\xa0\x80", "___"},
        {"empty", "", "untitled"},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message, since every case runs inside one test.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cleanTitle(c.title), c.expected);
    }
}

// parseArguments takes argv without the program name and accepts only five or six entries. With
// five, file stays empty and the job is read from standard input; the sixth entry, when present,
// is the job file's path.
TEST(CupsBackend, ArgumentsAsCupsdGivesThem)
{
    EXPECT_FALSE(parseArguments({"1", "alice", "t", "1"}));
    EXPECT_FALSE(parseArguments({"1", "alice", "t", "1", "", "f", "extra"}));
    auto fromStdin = parseArguments({"7", "alice", "My title", "2", "media=A4"});
    ASSERT_TRUE(fromStdin);
    EXPECT_EQ(fromStdin->user, "alice");
    EXPECT_EQ(fromStdin->title, "My title");
    EXPECT_FALSE(fromStdin->file);
    auto fromFile = parseArguments({"7", "alice", "t", "1", "", "/var/spool/cups/d00007-001"});
    ASSERT_TRUE(fromFile && fromFile->file);
    EXPECT_EQ(*fromFile->file, "/var/spool/cups/d00007-001");
}

// lookUpAccount refuses a name with no account, the empty name and root, and root's refusal names
// root in its description. checkHome refuses a home folder that does not exist and one given as a
// relative path.
TEST(CupsBackend, UnknownUsersAndRootAreRefused)
{
    EXPECT_FALSE(lookUpAccount("no-such-user-\x01"));
    EXPECT_FALSE(lookUpAccount(""));
    auto root = lookUpAccount("root");
    ASSERT_FALSE(root);
    EXPECT_NE(root.error().description.find("root"), std::string::npos);
    EXPECT_FALSE(checkHome({"nobody", 65534, 65534, "/nonexistent"}));
    EXPECT_FALSE(checkHome({"x", 4242, 4242, "relative/home"}));
}

// Options that name neither Letter nor grey give no arguments, including a custom size. Letter is
// recognised through media, PageSize, PageRegion, a media list starting with na_letter and a
// quoted 'Letter', and it fixes the page at 612 x 792 points (8.5 x 11 inches at 72 points per
// inch) and fits the PDF to it.
TEST(CupsBackend, APdfJobsOptionsBecomeGsArguments)
{
    const std::vector<std::string> letter
        = {"-dDEVICEWIDTHPOINTS=612", "-dDEVICEHEIGHTPOINTS=792", "-dFIXEDMEDIA", "-dPDFFitPage"};
    const std::vector<std::string> grey
        = {"-sColorConversionStrategy=Gray", "-dProcessColorModel=/DeviceGray"};
    // The combined case expects the Letter arguments before the grey ones, even though its options
    // name the colour mode first.
    std::vector<std::string> both = letter;
    both.insert(both.end(), grey.begin(), grey.end());
    struct Case {
        const char* options;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"finishings=3 number-up=1 page-left=36 print-color-mode=color job-uuid=urn:uuid:1", {}},
        {"media=Letter", letter},
        {"media=na_letter_8.5x11in,auto", letter},
        {"PageSize=letter", letter},
        {"PageRegion=Letter", letter},
        {"media=Custom.200x300", {}},
        {"ColorModel=Gray", grey},
        {"print-color-mode=monochrome media=Letter", both},
        {"ColorModel=RGB media='Letter'", letter},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pdfOptionArguments(c.options), c.args) << c.options;
}

// Each test gets a fresh temporary folder as XDG_DATA_HOME, so the user's installation is made
// under m_dir/data/prinzo/. Display variables are removed for the test and put back afterwards.
class CupsBackendJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto dir = makeTempFolder("vh-cups-backend-");
        ASSERT_TRUE(dir);
        m_dir = *dir;
        ::setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
        // No Save As dialog: the spooler names each PDF itself.
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY"})
            if (const char* value = std::getenv(display))
                m_display.emplace_back(display, value), ::unsetenv(display);
        // The spooler is the one from the build tree, so each job really goes through it and gs.
        m_programs = {VH_BINARY_DIR "/prinzo/prinzo-spooler", "/opt/vh/belltap", ""};
        // Info and error lines are collected apart, one per line, so tests can look for text in
        // either.
        m_report = {[this](std::string_view t) { m_info += std::string(t) + "\n"; },
            [this](std::string_view t) { m_errors += std::string(t) + "\n"; }};
    }
    void TearDown() override
    {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("VARNHOLT_TOOL_XDG_OPEN");
        ::unsetenv("VARNHOLT_TOOL_XDG_EMAIL");
        // Puts back only the display variables that SetUp found set and removed.
        for (const auto& [name, value] : m_display)
            ::setenv(name.c_str(), value.c_str(), 1);
        fs::remove_all(m_dir);
    }

    // Writes the job bytes to a file with mode 0600, then hands an open read-only descriptor to
    // handJob as job 12 of alice. The backend's exit status is returned. session says whether the
    // user counts as having a desktop session.
    int print(const std::string& bytes, const std::string& title, bool session = true)
    {
        std::string file = m_dir + "/input";
        EXPECT_TRUE(writeFileAtomic(file, bytes, 0600));
        int fd = ::open(file.c_str(), O_RDONLY);
        int status = handJob(*m_store, {"12", "alice", title, fd, session}, m_programs, m_report);
        ::close(fd);
        return status;
    }
    std::string install() const { return m_dir + "/data/prinzo/"; }
    // Gives an empty string while no log exists yet, so callers can always search it.
    std::string log() const
    {
        auto text = readFile(install() + "prinzo/prinzo.log");
        return text ? *text : std::string();
    }

    std::string m_dir;
    // An in-memory registry, new for each test, so no test sees another's registry entries.
    std::unique_ptr<reg::RegistryStore> m_store = reg::makeMemoryStore();
    Programs m_programs;
    Reporter m_report;
    std::string m_info, m_errors;
    std::vector<std::pair<std::string, std::string>> m_display;
};

// One page of PostScript, enough for gs to make a one-page PDF.
constexpr std::string_view kPage
    = "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Printed) show showpage\n";

TEST_F(CupsBackendJob, MakesTheInstallationAndReturnsOnceThePdfIsMade)
{
    const std::string title = "Bill \"Q3\" $(touch pwned)\n\xff.pdf";
    ASSERT_EQ(print(std::string(kPage), title), BackendOk) << m_errors;
    EXPECT_TRUE(fs::exists(install() + "prinzo/res/prinzo.ini"));
    // The newline and the byte 0xff each become an underscore, and the title's own ".pdf" is not
    // doubled.
    const std::string pdf = install() + "prinzo/output/Bill \"Q3\" $(touch pwned)__.pdf";
    EXPECT_TRUE(fs::exists(pdf)) << log();
    EXPECT_NE(m_info.find("made " + pdf), std::string::npos) << m_info;
    // The $(touch pwned) in the title must never run, neither in the working folder nor in the
    // installation.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(install() + "prinzo/pwned"));
    EXPECT_NE(m_info.find("PRINZO installed for alice"), std::string::npos);
    // The spool folder is left empty: job, ticket, wait and result files are gone.
    for (const auto& e : fs::directory_iterator(install() + "prinzo/spool/"))
        EXPECT_EQ(e.path().filename(), ".lock") << "left behind: " << e.path();

    // A second job uses the installation as it is: the user's settings stay.
    const std::string ini = "[Parameters]\nOutput File=mine\n";
    // With the installation already there, a second job must keep the user's settings: its "Output
    // File=mine" names the next PDF mine.pdf.
    ASSERT_TRUE(writeFileAtomic(install() + "prinzo/res/prinzo.ini", ini));
    m_info.clear();
    ASSERT_EQ(print(std::string(kPage), "second"), BackendOk) << m_errors;
    // Only a first job reports an installation, so the second job's info must not mention one.
    EXPECT_EQ(m_info.find("installed"), std::string::npos);
    EXPECT_EQ(*readFile(install() + "prinzo/res/prinzo.ini"), ini);
    EXPECT_TRUE(fs::exists(install() + "prinzo/output/mine.pdf"));
}

// A job the printer makes no PDF of fails, with the printer's reason; the user's cancelled Save As
// dialog cancels it.
TEST_F(CupsBackendJob, AJobThatMakesNoPdfFailsWithTheReason)
{
    // gs cannot read these bytes. The error reaches the print system as "job 12 of alice" and the
    // printer's own log as "job garbage".
    ASSERT_EQ(print("\x8f\x01\xc3garbage that is no PostScript\x00\xff", "garbage"), BackendFailed) << m_info;
    EXPECT_NE(m_errors.find("job 12 of alice: no PDF: gs exited with status"), std::string::npos) << m_errors;
    EXPECT_NE(log().find("job garbage: no PDF: gs exited with status"), std::string::npos) << log();
    EXPECT_FALSE(fs::exists(install() + "prinzo/output/garbage.pdf"));

    // The dialog program answers nothing, as when the user cancels it.
    ASSERT_TRUE(writeFileAtomic(install() + "prinzo/res/prinzo.ini", "[Parameters]\nOutput File=\n"));
    ::setenv("DISPLAY", ":97", 1);
    ::setenv("VARNHOLT_TOOL_PRINZO_SAVEAS", "/bin/true", 1);
    m_errors.clear();
    // A cancelled Save As dialog gives BackendCancel, not BackendFailed, so the job ends as
    // cancelled rather than failed.
    EXPECT_EQ(print(std::string(kPage), "cancelled"), BackendCancel);
    ::unsetenv("DISPLAY");
    ::unsetenv("VARNHOLT_TOOL_PRINZO_SAVEAS");
    EXPECT_NE(m_errors.find("no PDF: the Save As dialog was cancelled"), std::string::npos) << m_errors;
}

TEST_F(CupsBackendJob, AnEmptyJobIsCancelledWithALineInThePrintersLog)
{
    // An empty job is cancelled before anything is spooled, so no job is left pending in the spool
    // folder.
    EXPECT_EQ(print("", "nothing"), BackendCancel);
    EXPECT_NE(m_errors.find("job 12 of alice is empty"), std::string::npos);
    EXPECT_NE(log().find("job nothing from the print system is empty: no PDF made"), std::string::npos);
    EXPECT_TRUE(printer::pendingJobs(install() + "prinzo/spool/").empty());
}

TEST_F(CupsBackendJob, WithoutASessionThePdfIsNeitherShownNorMailed)
{
    // The installation is made first so that Autolaunch=1 is in force, which asks for the PDF to
    // be shown.
    ASSERT_TRUE(prinzo::install(*m_store, {install(), m_programs.spooler, "/opt/vh/belltap", ""}));
    ASSERT_TRUE(writeFileAtomic(install() + "prinzo/res/prinzo.ini", "[Parameters]\nAutolaunch=1\n"));
    ASSERT_EQ(print(std::string(kPage), "shown", /*session=*/false), BackendOk) << m_errors;
    EXPECT_NE(log().find("alice has no desktop session: the PDF is not shown or mailed"), std::string::npos);
    // The spooler, started without a display, leaves the PDF alone: the backend changes no tool.
    EXPECT_EQ(std::getenv("VARNHOLT_TOOL_XDG_OPEN"), nullptr);

    // With the session there, or nothing to show, nothing is said.
    ASSERT_TRUE(writeFileAtomic(install() + "prinzo/res/prinzo.ini", "[Parameters]\nAutolaunch=0\n"));
    // The log's size before the second job, so the search only looks at what that job adds.
    size_t before = log().size();
    ASSERT_EQ(print(std::string(kPage), "quiet", false), BackendOk) << m_errors;
    EXPECT_EQ(log().find("no desktop session", before), std::string::npos) << log();
    EXPECT_EQ(std::getenv("VARNHOLT_TOOL_XDG_OPEN"), nullptr);
}

TEST(CupsBackendEnvironment, TheSessionsDisplayFromItsServiceManager)
{
    std::string text = "HOME=/home/alice\nDISPLAY=:0\nWAYLAND_DISPLAY=wayland-0\n"
                       "XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth.ABC\nXDG_CURRENT_DESKTOP=GNOME\n"
                       "LD_PRELOAD=/tmp/x.so\nXDG_SESSION_TYPE=$'wayland\\n'\nbroken line\nDISPLAY=";
    // Only DISPLAY, WAYLAND_DISPLAY, XAUTHORITY and XDG_CURRENT_DESKTOP come through. LD_PRELOAD,
    // XDG_SESSION_TYPE with its quoted value and the line without "=" are absent, and the trailing
    // empty DISPLAY= does not replace ":0".
    EXPECT_EQ(displayVariables(text),
        (Environment {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"},
            {"XAUTHORITY", "/run/user/1000/.mutter-Xwaylandauth.ABC"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}));
    EXPECT_TRUE(displayVariables("").empty());
}

TEST(CupsBackendEnvironment, FreshWithTheUsersSessionWhenItsBusIsThere)
{
    auto dir = makeTempFolder("vh-cups-runtime-");
    ASSERT_TRUE(dir);
    Account me {"me", ::getuid(), ::getgid(), "/home/me"};
    Environment inherited {{"PATH", "/usr/lib/cups/filter:/usr/bin"}, {"LD_PRELOAD", "/tmp/evil.so"},
        {"VARNHOLT_TOOL_XDG_OPEN", "/opt/rec"}, {"VARNHOLT_REGISTRY_DIR", "/etc/shared"},
        {"LANG", "de_DE.UTF-8"}};
    // Gives "<unset>" for an absent variable, so the tests can tell absent from empty.
    auto value = [](const JobEnvironment& e, const std::string& name) -> std::string {
        for (const auto& [n, v] : e.variables)
            if (n == name)
                return v;
        return "<unset>";
    };

    // With no bus, the environment is fresh rather than inherited. HOME comes from the account and
    // PATH is fixed. LANG and VARNHOLT_TOOL_XDG_OPEN are carried over; LD_PRELOAD and
    // VARNHOLT_REGISTRY_DIR are not.
    auto none = jobEnvironment(me, *dir, inherited);
    EXPECT_FALSE(none.session);
    EXPECT_EQ(value(none, "HOME"), "/home/me");
    EXPECT_EQ(value(none, "PATH"), "/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(value(none, "LANG"), "de_DE.UTF-8");
    EXPECT_EQ(value(none, "VARNHOLT_TOOL_XDG_OPEN"), "/opt/rec");
    EXPECT_EQ(value(none, "LD_PRELOAD"), "<unset>");
    EXPECT_EQ(value(none, "VARNHOLT_REGISTRY_DIR"), "<unset>");
    EXPECT_EQ(value(none, "DBUS_SESSION_BUS_ADDRESS"), "<unset>");

    // A plain file where the bus should be is no session.
    std::string runtime = *dir + "/" + std::to_string(::getuid());
    fs::create_directory(runtime);
    ASSERT_TRUE(writeFileAtomic(runtime + "/bus", "not a socket"));
    EXPECT_FALSE(jobEnvironment(me, *dir, inherited).session);
    fs::remove(runtime + "/bus");

    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::string bus = runtime + "/bus";
    // sun_path has a fixed size, and a long temporary folder path would not fit in it.
    ASSERT_LT(bus.size(), sizeof addr.sun_path);
    std::copy(bus.begin(), bus.end(), addr.sun_path);
    // Binding a Unix socket creates the socket file at the path, which is all jobEnvironment needs
    // to see a session; no listen is needed.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    auto session = jobEnvironment(me, *dir, inherited);
    EXPECT_TRUE(session.session);
    EXPECT_EQ(value(session, "XDG_RUNTIME_DIR"), runtime);
    // With a session, the user's runtime folder and a D-Bus address pointing at that socket are
    // added.
    EXPECT_EQ(value(session, "DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + bus);
    ::close(sock);
    fs::remove_all(*dir);
}

} // namespace
