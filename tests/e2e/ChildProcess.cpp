#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

// WaitFor() sleeps this long between polls, so an exit may be noticed about 10 ms late; a full
// StopGrace takes up to some 300 polls.
constexpr milliseconds PollPeriod{10};
constexpr milliseconds StopGrace{3000};

// posix_spawn wants mutable C strings that outlive the call.
std::vector<char*> cStrings(const std::vector<std::string>& strings) {
    // The pointers refer into `strings`, so that vector must stay alive and unchanged while they
    // are used. The closing null ends the list, as argv and envp require.
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& text : strings)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The posix_spawn family returns its error number instead of setting errno, so the result itself
// goes to strerror.
void check(int result, const char* what) {
    if (result != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(result));
}

} // namespace

bool EndStatus::Exited() const {
    return WIFEXITED(raw);
}
int EndStatus::Code() const {
    return WEXITSTATUS(raw);
}
bool EndStatus::Signalled() const {
    return WIFSIGNALED(raw);
}

// On Linux a raw status of 256 reads "exit status 1", while 139 is signal 11 with the core flag
// (128) set.
std::string EndStatus::Describe() const {
    if (Exited()) return "exit status " + std::to_string(Code());
    if (Signalled())
        return std::string("killed by signal ") + strsignal(WTERMSIG(raw)) +
               (WCOREDUMP(raw) ? " (core dumped)" : "");
    return "wait status " + std::to_string(raw);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) throw std::runtime_error("no program to start");
    // What a child starts and leaves behind becomes this process's child, so that Stop() can
    // wait for the whole group and reap it.
    static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)subreaper;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    check(posix_spawnattr_init(&attributes), "posix_spawnattr_init");
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (options.passFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.passFd, 3);
    // Its own group, so that Stop() reaches whatever it starts; default signal handling.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args = cStrings(argv);
    std::vector<char*> env = cStrings(options.environment);
    const int result =
        posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(result));
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), ended_(other.ended_), groupGone_(other.groupGone_) {
    other.pid_ = -1;
    other.ended_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Stop();
        pid_ = other.pid_;
        ended_ = other.ended_;
        groupGone_ = other.groupGone_;
        other.pid_ = -1;
        other.ended_.reset();
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    Stop();
}

std::optional<EndStatus> ChildProcess::Poll() {
    if (ended_ || pid_ <= 0) return ended_;
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        ended_ = EndStatus{status};
        // Whether any of the group is left, found out while its id is still ours.
        groupRemains();
    }
    return ended_;
}

std::optional<EndStatus> ChildProcess::WaitFor(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!Poll() && pid_ > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(PollPeriod);
    // One last look catches an exit during the final sleep, and a zero timeout still polls.
    return Poll();
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0 && !Poll()) kill(pid_, signal);
}

std::optional<EndStatus> ChildProcess::Stop() {
    if (pid_ <= 0) return ended_;
    // The whole group is waited for, not the leader alone: what the child started may outlive it
    // for a moment (a compositor that removes its socket after its session bus has ended), and
    // must not still work on what the test removes next. It is signalled only while some of it
    // is this process's unreaped child (the leader, or what it left, of which this process is the
    // subreaper): its id is ours until then.
    if (groupRemains()) kill(-pid_, SIGTERM);
    if (!groupEndsWithin(StopGrace)) {
        kill(-pid_, SIGKILL);
        groupEndsWithin(StopGrace);
    }
    return ended_;
}

bool ChildProcess::groupEndsWithin(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (groupRemains()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(PollPeriod);
    }
    return true;
}

bool ChildProcess::groupRemains() {
    if (groupGone_) return false;
    for (;;) {
        int status = 0;
        const pid_t reaped = waitpid(-pid_, &status, WNOHANG);
        if (reaped == pid_) ended_ = EndStatus{status};
        if (reaped > 0 || (reaped < 0 && errno == EINTR)) continue;
        // 0: children of the group run on; -1 (ECHILD): none is left.
        groupGone_ = reaped != 0;
        return !groupGone_;
    }
}

std::string FindExecutable(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (directory.empty()) continue;
        const std::string candidate = directory + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::string& scratchDir,
                         milliseconds timeout) {
    // The counter gives each call in this process its own file names: command1.out, then
    // command2.out.
    static int serial = 0;
    const std::string stem = scratchDir + "/command" + std::to_string(++serial);
    SpawnOptions options{environment, stem + ".out", stem + ".err", -1};
    CommandResult result;
    {
        ChildProcess command(argv, options);
        // Taken before Stop(), so a command that overran its deadline keeps an empty status even
        // though Stop() then ends it.
        result.status = command.WaitFor(timeout);
        command.Stop();
    }
    result.out = ReadFile(options.stdoutPath);
    result.err = ReadFile(options.stderrPath);
    std::remove(options.stdoutPath.c_str());
    std::remove(options.stderrPath.c_str());
    return result;
}

} // namespace e2e
