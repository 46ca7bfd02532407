// Process launcher over posix_spawn.
#include "platform/core/process.h"

#include "platform/core/files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vh {

namespace {

std::vector<std::string> buildEnvironment(const SpawnOptions& o)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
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

} // namespace

Result<Process> Process::start(const SpawnOptions& o)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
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

    std::vector<std::string> env = buildEnvironment(o);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args;
    args.push_back(o.program);
    args.insert(args.end(), o.arguments.begin(), o.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, o.program.c_str(), &actions, &attr, argv.data(), envp.data());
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
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    for (;;) {
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            if (pidfd >= 0)
                ::close(pidfd);
            return decode(status);
        }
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
    kill();
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    ExitStatus s = decode(status);
    s.timedOut = true;
    return s;
}

void Process::kill()
{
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
    bool plain = !word.empty();
    for (char c : word) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'
            || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%'
            || c == '=';
        plain = plain && safe;
    }
    if (plain)
        return std::string(word);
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
    for (char c : name)
        var.push_back(c == '-' || c == '.' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    if (const char* v = std::getenv(var.c_str()); v && *v)
        return v;
    return std::string(name);
}

} // namespace vh
