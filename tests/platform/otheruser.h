#pragma once

// A second local user, for the tests of what another user can do to ours. It is made once
// (a system account without home or login) when the tests run as root; elsewhere the tests that
// need it skip.

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace testsupport {

// The other user's id, or nothing with the reason in `why`.
std::optional<uid_t> otheruser(std::string* why);

// Runs `work` in a child process that has become `uid` (group too); the child's exit status,
// or -1 when it could not be started.
int runasuser(uid_t uid, const std::function<int()>& work);

} // namespace testsupport

// Skips the running test when no other user can be had.
#define REQUIRE_OTHER_USER(uid)                                                                    \
    std::string otheruserwhy;                                                                      \
    const std::optional<uid_t> uid##found = testsupport::otheruser(&otheruserwhy);                 \
    if (!uid##found)                                                                               \
        GTEST_SKIP() << "needs a second local user: " << otheruserwhy;                             \
    const uid_t uid = *uid##found
