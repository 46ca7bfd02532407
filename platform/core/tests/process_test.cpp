// The process launcher, with this test binary re-run as the child (VH_CHILD_MODE picks what
// the child does), and the shell word splitter.
#include "platform/core/launcher.h"
#include "platform/core/process.h"
#include "testing/wait_until.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs before gtest's main when the binary is started as a child.
struct ChildMode {
    ChildMode()
    {
        const char* mode = std::getenv("VH_CHILD_MODE");
        // Without the variable this is the test run itself: the constructor does nothing and
        // gtest's main runs the tests.
        if (!mode)
            return;
        // _Exit skips static destructors and atexit handlers, so the child ends without running
        // any of the test binary's teardown.
        if (std::strcmp(mode, "exit3") == 0)
            std::_Exit(3);
        if (std::strcmp(mode, "sleep") == 0) {
            std::this_thread::sleep_for(30s);
            std::_Exit(0);
        }
        if (std::strcmp(mode, "crash") == 0) {
            // The default action is restored first, so an installed handler cannot catch the
            // signal; the child then dies by SIGSEGV, which the parent sees as `signaled`.
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
        if (std::strcmp(mode, "args") == 0) {
            std::ofstream out(std::getenv("VH_CHILD_OUT"), std::ios::binary);
            // /proc/self/cmdline holds argv as each argument followed by a NUL byte, the form that
            // `expected` is built in below.
            std::ifstream cmd("/proc/self/cmdline", std::ios::binary);
            out << cmd.rdbuf();
            out.close();
            std::_Exit(0);
        }
        // An unknown mode exits with 99, so a mistyped mode shows up as a wrong exit status rather
        // than as the child running the whole suite.
        std::_Exit(99);
    }
} childMode;

std::string self()
{
    char buf[4096];
    // readlink writes no terminating NUL and returns -1 on failure; the length `n` bounds the
    // string, and a failure gives an empty program path.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
}

// The returned options re-run this binary with only VH_CHILD_MODE in its environment, which picks
// what the child does.
vh::SpawnOptions child(const char* mode)
{
    vh::SpawnOptions o;
    o.program = self();
    o.environment = {{"VH_CHILD_MODE", mode}};
    o.output = vh::Output::Discard;
    return o;
}

} // namespace

TEST(Process, ReportsExitCodeSignalAndTimeout)
{
    auto exited = vh::runProcess(child("exit3"), 20s);
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->code, 3);
    EXPECT_FALSE(exited->success());

    auto crashed = vh::runProcess(child("crash"), 20s);
    ASSERT_TRUE(crashed);
    EXPECT_TRUE(crashed->signaled);

    auto start = std::chrono::steady_clock::now();
    // The child sleeps for 30 s against a 300 ms time-out.
    auto slept = vh::runProcess(child("sleep"), 300ms);
    ASSERT_TRUE(slept);
    EXPECT_TRUE(slept->timedOut);
    // The elapsed-time check shows that runProcess ends the child instead of waiting out its
    // sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the time-out must end the child";
}

TEST(Process, MissingProgramIsAnError)
{
    vh::SpawnOptions o;
    o.program = "/nonexistent/program";
    auto r = vh::runProcess(o, 5s);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().description.find("/nonexistent/program"), std::string::npos);

    // Callers tell "not installed" from other failures by the number, whether they wait or not.
    vh::SystemLauncher launcher;
    // One absolute path and one bare name, looked up on the search path; start, run and keep must
    // all report ENOENT for both.
    for (const char* program : {"/nonexistent/program", "vh-no-such-program-on-path"}) {
        SCOPED_TRACE(program);
        o.program = program;
        auto started = launcher.start(o);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().number, ENOENT);
        auto ran = launcher.run(o, 5s);
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().number, ENOENT);
        auto kept = launcher.keep(o);
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.error().number, ENOENT);
    }
}

// A child started and not waited for does not stay behind as a finished process (a zombie) while
// the program that started it runs on.
TEST(Process, AStartedChildIsCollectedWhenItEnds)
{
    // mkdtemp replaces the X's in place, so `folder` names the created directory afterwards.
    char folder[] = "/tmp/vh-started-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string pidFile = std::string(folder) + "/pid";
    vh::SpawnOptions o;
    o.program = "/bin/sh";
    // The shell writes its own pid ($$) into the file, which tells the test the child's pid even
    // though start returns no handle to it.
    o.arguments = {"-c", "echo $$ > '" + pidFile + "'"};
    ASSERT_TRUE(vh::SystemLauncher().start(o));
    std::string pid;
    // The pid is polled for because the child may not have written it yet when start returns.
    vh::testing::waitUntil([&] { return !(std::ifstream(pidFile) >> pid).fail(); }, 20s, 10ms);
    ASSERT_FALSE(pid.empty());
    // /proc/<pid> stays while a finished child is unreaped, so its disappearance shows the
    // launcher collected the child on its own.
    const bool gone
        = vh::testing::waitUntil([&] { return ::access(("/proc/" + pid).c_str(), F_OK) != 0; }, 20s, 10ms);
    EXPECT_TRUE(gone) << "process " << pid << " was left unreaped";
    std::filesystem::remove_all(folder);
}

// A kept child runs until killed, and is gone then; one that ends tells how; one whose starting
// thread ends dies with it, so a killed parent leaves nothing running.
TEST(Process, KeptChildRunsUntilKilledOrItsThreadEnds)
{
    vh::SystemLauncher launcher;
    // Polls ended() every 10 ms for up to 20 s; the result is false if the child never ends in
    // that time.
    auto waitEnded
        = [](vh::KeptChild& c) { return vh::testing::waitUntil([&] { return c.ended(); }, 20s, 10ms); };

    auto sleeper = launcher.keep(child("sleep"));
    ASSERT_TRUE(sleeper) << sleeper.error().description;
    vh::KeptChild& running = **sleeper;
    ASSERT_GT(running.pid(), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(running.ended());
    // collect yields nothing while the child still runs.
    EXPECT_FALSE(running.collect());
    running.kill();
    // ended() is checked right after kill without polling, so kill must not return before the
    // child has ended.
    EXPECT_TRUE(running.ended());
    EXPECT_NE(::access(("/proc/" + std::to_string(running.pid())).c_str(), F_OK), 0) << "not reaped";
    running.kill(); // a second time does nothing

    auto exiting = launcher.keep(child("exit3"));
    ASSERT_TRUE(exiting);
    ASSERT_TRUE(waitEnded(**exiting));
    auto status = (*exiting)->collect();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 3);
    // A child's status is handed out only once; a second collect yields nothing.
    EXPECT_FALSE((*exiting)->collect()) << "collected once";

    std::unique_ptr<vh::KeptChild> orphan;
    // The child is kept from a thread that has already ended at join, while the KeptChild object
    // itself lives on in `orphan`.
    std::thread([&] {
        auto kept = launcher.keep(child("sleep"));
        if (kept)
            orphan = std::move(*kept);
    }).join();
    ASSERT_TRUE(orphan);
    ASSERT_TRUE(waitEnded(*orphan)) << "the child outlived the thread that started it";
    auto killed = orphan->collect();
    ASSERT_TRUE(killed);
    EXPECT_TRUE(killed->signaled);
    // A child ended by a signal reports `signaled`, with the signal number in `code`.
    EXPECT_EQ(killed->code, SIGKILL);
}

TEST(Process, ArgumentsReachTheChildUnchanged)
{
    char dir[] = "/tmp/vh-proc-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    std::string out = std::string(dir) + "/args";
    auto o = child("args");
    o.environment.push_back({"VH_CHILD_OUT", out});
    // A blank, a quote, a command substitution, bytes that are not UTF-8 and a newline. Passed
    // through a shell, the substitution would create the "pwned" file checked for below.
    o.arguments = {"a b", "it's", "$(touch " + std::string(dir) + "/pwned)", "\xff\xfe", "line\nbreak"};
    // argv[0] is the program path, followed by each argument; each entry ends with a NUL byte,
    // matching /proc/self/cmdline.
    std::string expected = self() + '\0';
    for (const auto& a : o.arguments)
        expected += a + '\0';
    auto read = [&] {
        std::ifstream in(out, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    auto r = vh::runProcess(o, 20s);
    ASSERT_TRUE(r && r->success());
    EXPECT_EQ(read(), expected);
    ::unlink(out.c_str());

    // The same arguments must arrive unchanged through keep as well as through runProcess.
    auto kept = vh::SystemLauncher().keep(o);
    ASSERT_TRUE(kept);
    vh::testing::waitUntil([&] { return (*kept)->ended(); }, 20s, 10ms);
    auto status = (*kept)->collect();
    ASSERT_TRUE(status && status->success());
    EXPECT_EQ(read(), expected) << "kept";
    EXPECT_NE(::access((std::string(dir) + "/pwned").c_str(), F_OK), 0);
    ::unlink(out.c_str());
    ::rmdir(dir);
}

TEST(ShellWords, SplitsLikeAPosixShellWithoutExpanding)
{
    struct Case {
        const char* name;
        std::string_view input;
        std::vector<std::string> expected;
    } cases[] = {
        {"blanks", "  a   b\tc ", {"a", "b", "c"}},
        {"double quotes keep blanks", R"("/opt/my tools/belltap" -EndConvert)",
            {"/opt/my tools/belltap", "-EndConvert"}},
        {"single quotes are literal", R"('a "b" \c')", {R"(a "b" \c)"}},
        {"escapes in double quotes", R"("a\"b\\c\$d\x")", {R"(a"b\c$d\x)"}},
        {"backslash outside quotes", R"(a\ b \'c)", {"a b", "'c"}},
        {"adjacent parts join", R"(pre"mid"'post')", {"premidpost"}},
        {"empty quotes make a word", R"("" '')", {"", ""}},
        {"no expansion", "$(rm -rf /) `x` *", {"$(rm", "-rf", "/)", "`x`", "*"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = vh::splitShellWords(c.input);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, c.expected);
    }
    // An unclosed quote makes the whole split fail instead of yielding a word.
    EXPECT_FALSE(vh::splitShellWords("\"open"));
    EXPECT_FALSE(vh::splitShellWords("'open"));
}

TEST(ShellWords, QuoteRoundTrips)
{
    // Each word is quoted, put after "x" and split again. The second word must come back byte for
    // byte, including the empty word, invalid UTF-8, a newline and a quote with a backslash.
    for (std::string w : {"plain", "with space", "it's", "$(x)", "", "\xff", "a\nb", "\"\\"}) {
        auto r = vh::splitShellWords("x " + vh::shellQuote(w));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->size(), 2u);
        EXPECT_EQ((*r)[1], w);
    }
}
