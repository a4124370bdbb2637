#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <csignal>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

// Another user for the tests of what the lock and the files allow: a child process that becomes
// `nobody` reaches the branches a user other than root takes, although the suite runs as root.
namespace testing {

// A user other than this one that a child process can become: `nobody`, where this process may
// change its user (run as root); none otherwise.
inline std::optional<passwd> anotherUser()
{
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || nobody->pw_uid == 0)
        return std::nullopt;
    return *nobody;
}

// A child process that becomes `user`, runs `act` and writes the byte it gives into a pipe, then
// waits to be killed; returns its id and the byte ('!' when it could not become the user).
inline std::pair<pid_t, char> runAs(const passwd &user, const std::function<char()> &act)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return {-1, 0};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool changed =
            ::setgroups(0, nullptr) == 0 && ::setgid(user.pw_gid) == 0 && ::setuid(user.pw_uid) == 0;
        const char byte = changed ? act() : '!';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    if (pid < 0 || ::read(ready[0], &byte, 1) != 1)
        byte = 0;
    ::close(ready[0]);
    ::close(ready[1]);
    return {pid, byte};
}

// Runs `work` in a child process that becomes `user`, to its end: whether it became the user and
// `work` gave true. Only plain system calls in `work`: the child is a copy of this process.
inline bool runAsToEnd(const passwd &user, const std::function<bool()> &work)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(user.pw_gid) == 0 && ::setuid(user.pw_uid) == 0
                        && work()
                    ? 0
                    : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)
           && WEXITSTATUS(status) == 0;
}

inline void stop(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace testing
