// A program started by the end-to-end tests in a process group of its own, waited for with
// deadlines and always ended with its group, so that no test leaves a server or a program behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How a process ended, from its waitpid status.
struct EndStatus {
    int raw = 0;
    bool Exited() const;
    int Code() const;       // the exit code; meaningful when Exited()
    bool Signalled() const; // killed by a signal (a crash, an abort, a kill)
    std::string Describe() const;
};

// Where a child's standard streams go and what it gets besides them.
struct SpawnOptions {
    std::vector<std::string> environment; // "NAME=value" entries: all the child gets
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";
    int passFd = -1; // when set, given to the child as its file descriptor 3
};

class ChildProcess {
public:
    ChildProcess() = default;
    // Starts `argv` (argv[0] a path) or throws std::runtime_error saying why it could not.
    ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The status once it has ended, without waiting.
    std::optional<EndStatus> Poll();
    // Waits until it ends or the deadline passes.
    std::optional<EndStatus> WaitFor(milliseconds timeout);
    // Sends `signal` to the process alone (not its group), while it has not been reaped.
    void Signal(int signal);
    // Ends its whole group: SIGTERM, then SIGKILL after a grace period, and returns once none of
    // the group remains (or a grace period after the SIGKILL). Returns how it ended.
    std::optional<EndStatus> Stop();

private:
    // Reaps what of the group has ended; whether any of it remains, as this process's child.
    bool groupRemains();
    bool groupEndsWithin(milliseconds timeout);

    pid_t pid_ = -1;
    std::optional<EndStatus> ended_;
    bool groupGone_ = false; // none of it is left: its id may be another's since
};

// The full path of an executable found on PATH, or an empty string.
std::string FindExecutable(const std::string& name);

// A short-lived helper command run to completion within a deadline.
struct CommandResult {
    std::optional<EndStatus> status; // empty when it was stopped at the deadline
    std::string out;
    std::string err;
    bool Succeeded() const { return status && status->Exited() && status->Code() == 0; }
};
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::string& scratchDir,
                         milliseconds timeout);

std::string ReadFile(const std::string& path);

} // namespace e2e
