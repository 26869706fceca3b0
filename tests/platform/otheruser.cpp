/*
 * Finds or makes a second local account and runs code under it in a forked child, for tests of
 * what another user can do. otheruser looks the account up first. Only when running as root does
 * it call useradd and look again. runasuser drops the supplementary groups, the group and then the
 * user before running the work.
 */
#include "tests/platform/otheruser.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr const char* username = "panorelother";

std::optional<uid_t> lookup() {
    if (const passwd* entry = ::getpwnam(username))
        return entry->pw_uid;
    return std::nullopt;
}

} // namespace

std::optional<uid_t> otheruser(std::string* why) {
    if (std::optional<uid_t> uid = lookup())
        return uid;
    if (::geteuid() != 0) {
        *why = "the tests do not run as root and no user \"" + std::string(username) + "\" exists";
        return std::nullopt;
    }
    const std::string command = "useradd --system --no-create-home --shell /usr/sbin/nologin " +
                                std::string(username) + " >/dev/null 2>&1";
    // The exit status of useradd is ignored; the second lookup decides success.
    std::system(command.c_str());
    if (std::optional<uid_t> uid = lookup())
        return uid;
    *why = "useradd could not make the user \"" + std::string(username) + "\"";
    return std::nullopt;
}

int runasuser(uid_t uid, const std::function<int()>& work) {
    const passwd* entry = ::getpwuid(uid);
    // Without a password entry, the group id falls back to the same number as the user id.
    const gid_t gid = entry ? entry->pw_gid : static_cast<gid_t>(uid);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Groups must change before setuid, since the child lacks the right afterwards. Any
        // failure exits with 125, so the work never runs with partly changed ids.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(125);
        ::_exit(work());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    // A child ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace testsupport
