// Linux implementation of platform/invoking_user.h.
#include "platform/invoking_user.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// This parses a positive decimal uid from the named variable. "1000" gives 1000, while "1000x",
// "0", an empty value and anything above INT32_MAX give nullopt.
std::optional<uid_t> UidFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > static_cast<unsigned long>(INT32_MAX)) {
        return std::nullopt;
    }
    return static_cast<uid_t>(value);
}

} // namespace

std::optional<UserIds> InvokingUser() {
    // An invoking user is only looked for when the process runs with effective uid 0.
    if (::geteuid() != 0) {
        return std::nullopt;
    }
    // PKEXEC_UID takes precedence over SUDO_UID when both are set.
    std::optional<uid_t> uid = UidFromEnvironment("PKEXEC_UID");
    if (!uid) {
        uid = UidFromEnvironment("SUDO_UID");
    }
    if (!uid) {
        return std::nullopt;
    }
    // The buffer has a fixed 16 KiB. An entry that needs more makes getpwuid_r fail, and the
    // result is nullopt.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(*uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return UserIds{found->pw_uid, found->pw_gid, found->pw_dir != nullptr ? found->pw_dir : "",
                   found->pw_name != nullptr ? found->pw_name : ""};
}

// A failing fchown is ignored, so the file simply stays owned by root.
void GiveToInvokingUser(int fd) {
    if (const auto user = InvokingUser()) {
        (void)::fchown(fd, user->uid, user->gid);
    }
}

// lchown changes the owner of a link itself, never of what it points to.
void GiveToInvokingUser(const std::string& path) {
    if (const auto user = InvokingUser()) {
        (void)::lchown(path.c_str(), user->uid, user->gid);
    }
}

} // namespace platform
