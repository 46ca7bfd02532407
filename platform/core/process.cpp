// Process launcher over posix_spawn.
#include "platform/core/process.h"

#include "platform/core/files.h"
#include "platform/core/text.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process's own environment, the base that buildEnvironment copies from.
extern char** environ;

namespace vh {

namespace {

// Copies the current environment minus every variable that is unset or overridden, then appends
// the overrides, so an overridden name appears once, with its new value. Inheriting PATH=/bin with
// the override PATH=/opt leaves only PATH=/opt.
std::vector<std::string> buildEnvironment(const SpawnOptions& o)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // An entry with no '=' takes its whole text as the name.
        std::string_view name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const auto& u : o.unsetEnvironment)
            drop = drop || name == u;
        for (const auto& [k, v] : o.environment)
            drop = drop || name == k;
        if (!drop)
            env.emplace_back(entry);
    }
    for (const auto& [k, v] : o.environment)
        env.push_back(k + "=" + v);
    return env;
}

// argv and envp as exec takes them, made before the child exists.
class CommandLine {
public:
    explicit CommandLine(const SpawnOptions& o)
        : m_environment(buildEnvironment(o))
    {
        // argv[0] is the program as given, and the arguments follow it. Both pointer arrays end
        // with nullptr, as exec requires.
        m_arguments.push_back(o.program);
        m_arguments.insert(m_arguments.end(), o.arguments.begin(), o.arguments.end());
        // The pointers stay valid because both string vectors are complete before any pointer is
        // taken and never grow afterwards.
        for (auto& a : m_arguments)
            m_argv.push_back(a.data());
        m_argv.push_back(nullptr);
        for (auto& e : m_environment)
            m_envp.push_back(e.data());
        m_envp.push_back(nullptr);
    }
    CommandLine(const CommandLine&) = delete; // the pointers are into its own strings
    CommandLine& operator=(const CommandLine&) = delete;
    char** argv() const { return const_cast<char**>(m_argv.data()); }
    char** envp() const { return const_cast<char**>(m_envp.data()); }

private:
    std::vector<std::string> m_arguments, m_environment;
    std::vector<char*> m_argv, m_envp;
};

// A child killed by a signal gives signaled, with the signal number as code. A normal exit gives
// its exit code. Any other status keeps the defaults.
ExitStatus decode(int status)
{
    ExitStatus s;
    if (WIFSIGNALED(status)) {
        s.signaled = true;
        s.code = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        s.code = WEXITSTATUS(status);
    }
    return s;
}

// The file that execve is to run: `program` itself when it names a path, else the first
// executable of that name in PATH. Looked up before fork, since the child may only make
// async-signal-safe calls.
Result<std::string> executableFor(const std::string& program)
{
    // Returns 0 for a regular file this process may execute, stat's errno when the path cannot be
    // looked at, and EACCES for a folder or a file without execute permission.
    auto usable = [](const std::string& path) -> int {
        struct stat st { };
        if (::stat(path.c_str(), &st) != 0)
            return errno;
        if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
            return EACCES;
        return 0;
    };
    if (program.empty())
        return makeError("no program to start", ENOENT);
    // A name that contains '/' is taken as a path and not looked up in PATH.
    if (program.find('/') != std::string::npos) {
        if (int error = usable(program))
            return makeError("cannot start " + program + ": " + errnoText(error), error);
        return program;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    int found = ENOENT;
    while (true) {
        std::size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        // An empty PATH entry, as in "a::b", stands for the current folder.
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        int error = usable(candidate);
        if (error == 0)
            return candidate;
        // EACCES is remembered, so a name found only without execute permission reports EACCES
        // rather than ENOENT.
        if (error == EACCES)
            found = EACCES;
        if (colon == std::string_view::npos)
            break;
        folders.remove_prefix(colon + 1);
    }
    return makeError("cannot start " + program + ": " + errnoText(found), found);
}

class SystemKeptChild : public KeptChild {
public:
    explicit SystemKeptChild(pid_t pid)
        : m_pid(pid)
        , m_live(pid)
    { }
    pid_t pid() const override { return m_pid; }
    bool ended() const override
    {
        pid_t pid = m_live.load();
        if (pid <= 0)
            return true;
        siginfo_t info {};
        // WNOWAIT leaves the child unreaped so that collect can still read its status. A waitid
        // error also counts as ended, and si_pid matches only once the child has exited.
        return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
    }
    std::optional<ExitStatus> collect() override
    {
        pid_t pid = m_live.load();
        int status = 0;
        // Only a successful WNOHANG wait consumes the status. m_live then becomes -1, so later
        // calls return nullopt.
        if (pid <= 0 || ::waitpid(pid, &status, WNOHANG) != pid)
            return std::nullopt;
        m_live = -1;
        return decode(status);
    }
    void kill() override
    {
        // Only here and in collect() is the child reaped, so its number cannot pass to another
        // process before the signals.
        pid_t pid = m_live.exchange(-1);
        // exchange lets only one caller go on. The group is signalled through -pid, then the child
        // itself, and the blocking wait reaps it.
        if (pid <= 0)
            return;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }

private:
    // m_pid stays for pid() after reaping, while m_live holds the number until the child is reaped
    // and -1 after that.
    const pid_t m_pid;
    std::atomic<pid_t> m_live;
};

// Between fork and exec: async-signal-safe calls only. Reports a failed exec's errno on `report`.
[[noreturn]] void becomeKeptChild(
    pid_t parent, const SpawnOptions& o, const char* file, char** argv, char** envp, int report)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) // the parent ended before the signal was asked for
        ::_exit(127);
    // A process group of its own, in our session: whoever watches the session (a test's bus)
    // still finds the child.
    ::setpgid(0, 0);
    // Standard input becomes /dev/null. When open itself returned descriptor 0 there is nothing to
    // move or close.
    if (o.window == Window::Hidden) {
        int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0 && in != 0) {
            ::dup2(in, 0);
            ::close(in);
        }
    }
    // Discard and ToFile send stdout and stderr to one descriptor. Any other choice, or a failed
    // open, keeps the inherited ones.
    int out = -1;
    if (o.output == Output::Discard)
        out = ::open("/dev/null", O_WRONLY);
    else if (o.output == Output::ToFile)
        out = ::open(o.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (out > 2)
            ::close(out);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGCHLD, SIG_DFL);
    // Dispositions and the mask carry over from the parent, so SIGPIPE and SIGCHLD return to
    // default and the mask is cleared before exec.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // If chdir fails, execve is skipped and chdir's errno is what gets reported.
    if (o.workingDirectory.empty() || ::chdir(o.workingDirectory.c_str()) == 0)
        ::execve(file, argv, envp);
    int error = errno;
    // The write end closes at exec through O_CLOEXEC, so the parent reads either these bytes or
    // end of file.
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) { }
    ::_exit(127);
}

} // namespace

Result<std::unique_ptr<KeptChild>> startKeptChild(const SpawnOptions& o)
{
    // A missing program fails here, before any process is made.
    auto file = executableFor(o.program);
    if (!file)
        return file.error();
    const CommandLine command(o);

    int report[2];
    // Both ends are close-on-exec: the write end must close at exec for the parent's read to
    // finish, and the read end must not reach the new program.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return makeError("cannot start " + o.program + ": " + errnoText(errno), errno);
    // Taken before fork, so the child can tell whether the parent ended before the death signal
    // was requested.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0)
        becomeKeptChild(parent, o, file->c_str(), command.argv(), command.envp(), report[1]);
    int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return makeError("cannot start " + o.program + ": " + errnoText(forkError), forkError);
    }
    // The report pipe closes at exec; an errno on it means the exec failed.
    int error = 0;
    ssize_t got;
    // Blocks until the child either execs (got is 0) or writes its errno (got equals sizeof
    // error).
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) { }
    ::close(report[0]);
    // The failed child exits with 127 and is reaped here, so no finished child is left behind.
    if (got == sizeof error) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return makeError("cannot start " + o.program + ": " + errnoText(error), error);
    }
    return std::unique_ptr<KeptChild>(std::make_unique<SystemKeptChild>(pid));
}

Result<Process> Process::start(const SpawnOptions& o)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // With POSIX_SPAWN_SETPGROUP and group 0, the child leads a new group whose id is its pid,
    // which Process::kill addresses as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    // SIGPIPE and SIGCHLD go back to default in the child and the mask is emptied, the same setup
    // becomeKeptChild makes by hand.
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (o.window == Window::Hidden) {
        // A new session is also a new process group; setpgid after setsid would fail (EPERM).
        flags |= POSIX_SPAWN_SETSID;
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    // Output opens on descriptor 1 and is duplicated onto 2, so stdout and stderr share it. Any
    // other choice adds no action and inherits both.
    if (o.output == Output::Discard) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else if (o.output == Output::ToFile) {
        posix_spawn_file_actions_addopen(
            &actions, 1, o.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (!o.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, o.workingDirectory.c_str());

    const CommandLine command(o);

    pid_t pid = -1;
    // posix_spawnp searches PATH itself and reports a failure, a missing program included, through
    // its return code rather than errno.
    int rc = posix_spawnp(&pid, o.program.c_str(), &actions, &attr, command.argv(), command.envp());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return makeError("cannot start " + o.program + ": " + errnoText(rc), rc);
    return Process(pid);
}

ExitStatus Process::wait(std::optional<std::chrono::milliseconds> timeout)
{
    int status = 0;
    if (!timeout) {
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        return decode(status);
    }
    auto deadline = std::chrono::steady_clock::now() + *timeout;
    // A pidfd becomes readable when the process ends, so poll can wait for it directly. If
    // pidfd_open fails, the loop checks waitpid every 20 ms instead.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    for (;;) {
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            if (pidfd >= 0)
                ::close(pidfd);
            return decode(status);
        }
        // Time left, rounded down to milliseconds: with 499.6 ms remaining, the poll waits 499.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pidfd >= 0) {
            pollfd p {pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    // On timeout the whole group is killed. The blocking wait then reaps the child, so the status
    // reports SIGKILL, marked timedOut.
    kill();
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    ExitStatus s = decode(status);
    s.timedOut = true;
    return s;
}

void Process::kill()
{
    // A negative pid addresses the process group, so programs the child started die with it.
    if (m_pid > 0)
        ::kill(-m_pid, SIGKILL);
}

Result<ExitStatus> runProcess(const SpawnOptions& options, std::optional<std::chrono::milliseconds> timeout)
{
    auto p = Process::start(options);
    if (!p)
        return p.error();
    return p->wait(timeout);
}

// Splits as a POSIX shell does, without expansion. Blanks separate words, single quotes keep text
// literally, double quotes honour a backslash only before ", \, $, ` and newline, and a bare
// backslash takes the next character. a "b c"'d' gives the words a and b cd.
Result<std::vector<std::string>> splitShellWords(std::string_view s)
{
    std::vector<std::string> words;
    std::string cur;
    bool inWord = false;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(std::move(cur));
                cur.clear();
                inWord = false;
            }
            ++i;
        } else if (c == '\'') {
            size_t end = s.find('\'', i + 1);
            if (end == std::string_view::npos)
                return makeError("unterminated ' in command line");
            cur.append(s.substr(i + 1, end - i - 1));
            // A pair of empty quotes still makes a word, so '' yields one empty argument.
            inWord = true;
            i = end + 1;
        } else if (c == '"') {
            inWord = true;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char d = s[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < s.size()
                    && (s[i + 1] == '"' || s[i + 1] == '\\' || s[i + 1] == '$' || s[i + 1] == '`')) {
                    cur.push_back(s[i + 1]);
                    i += 2;
                    continue;
                }
                // Backslash-newline inside double quotes continues the line and adds nothing.
                if (d == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
                    i += 2;
                    continue;
                }
                cur.push_back(d);
                ++i;
            }
            if (!closed)
                return makeError("unterminated \" in command line");
        } else if (c == '\\') {
            if (i + 1 < s.size()) {
                if (s[i + 1] != '\n')
                    cur.push_back(s[i + 1]);
                inWord = true;
                i += 2;
            } else {
                // A backslash at the very end has nothing to escape and is dropped.
                ++i;
            }
        } else {
            cur.push_back(c);
            inWord = true;
            ++i;
        }
    }
    if (inWord)
        words.push_back(std::move(cur));
    return words;
}

std::string shellQuote(std::string_view word)
{
    // An empty word is never plain, so it comes back as '' and survives a later split.
    bool plain = !word.empty();
    for (char c : word) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'
            || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%'
            || c == '=';
        plain = plain && safe;
    }
    if (plain)
        return std::string(word);
    // Single quotes keep every character literally. An embedded quote becomes '\'' (close, escaped
    // quote, reopen), so it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out += "'";
    return out;
}

std::string toolPath(std::string_view name)
{
    std::string var = "VARNHOLT_TOOL_";
    // The variable's name is the prefix followed by the tool name, with '-' and '.' turned into
    // '_' and every other character passed through text::upperAscii.
    for (char c : name)
        var.push_back(c == '-' || c == '.' ? '_' : text::upperAscii(c));
    // A set, non-empty variable wins. Otherwise the bare name comes back, to be looked up in PATH
    // at launch.
    if (const char* v = std::getenv(var.c_str()); v && *v)
        return v;
    return std::string(name);
}

} // namespace vh
