// Detached xdg-open, run as the user the program works for.
#include "platform/shell_open.h"

#include "platform/invoking_user.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

std::mutex g_openerMutex;
std::string g_openerOverride;

// The variables of the caller's environment that carry the desktop session and the language
// to the opener; everything else of root's environment stays behind.
constexpr const char* kSessionVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG",
                                             "LANGUAGE"};

// The opener's full path: `command` itself when it names a path, else the first executable
// of that name on PATH (or the usual system folders when PATH is unset).
std::string FindProgram(const std::string& command) {
    if (command.find('/') != std::string::npos) {
        return command;
    }
    const char* pathVariable = std::getenv("PATH");
    std::string path = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string folder = path.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + command;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool IsOwnedBy(const std::string& path, uid_t uid, mode_t type) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_uid == uid && (st.st_mode & S_IFMT) == type;
}

// Root's environment for a program started as root; for the invoking user, that user's own:
// their home and name, the session's display and language, and their runtime folder and
// session bus when they have them, so that the opener finds the user's desktop and settings.
std::vector<std::string> OpenerEnvironment(const std::optional<UserIds>& user) {
    std::vector<std::string> variables;
    if (!user) {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            variables.emplace_back(*entry);
        }
        return variables;
    }
    variables.push_back("HOME=" + user->home);
    variables.push_back("USER=" + user->name);
    variables.push_back("LOGNAME=" + user->name);
    variables.emplace_back("PATH=/usr/local/bin:/usr/bin:/bin");
    for (const char* name : kSessionVariables) {
        if (const char* value = std::getenv(name)) {
            variables.push_back(std::string(name) + "=" + value);
        }
    }
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LC_", 3) == 0) {
            variables.emplace_back(*entry);
        }
    }
    const std::string runtime = "/run/user/" + std::to_string(user->uid);
    if (IsOwnedBy(runtime, user->uid, S_IFDIR)) {
        variables.push_back("XDG_RUNTIME_DIR=" + runtime);
        if (IsOwnedBy(runtime + "/bus", user->uid, S_IFSOCK)) {
            variables.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
        }
    }
    return variables;
}

} // namespace

void SetShellOpenCommandOverride(const std::string& command) {
    std::lock_guard<std::mutex> lock(g_openerMutex);
    g_openerOverride = command;
}

bool ShellOpenFile(const std::string& path) {
    std::string opener;
    {
        std::lock_guard<std::mutex> lock(g_openerMutex);
        opener = g_openerOverride.empty() ? std::string("xdg-open") : g_openerOverride;
    }
    opener = FindProgram(opener);
    if (opener.empty()) {
        return false;
    }
    // Run as root for a user, the program starts nothing for that user with root's rights:
    // the opener (and whatever program it picks) runs as the user, with the user's groups and
    // environment.
    const std::optional<UserIds> user = InvokingUser();
    std::vector<gid_t> groups;
    if (user) {
        int count = 64;
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->name.c_str(), user->gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            if (::getgrouplist(user->name.c_str(), user->gid, groups.data(), &count) < 0) {
                return false;
            }
        }
        groups.resize(static_cast<std::size_t>(count));
    }
    std::vector<std::string> environment = OpenerEnvironment(user);

    // Everything the child needs is made before fork: between fork and exec a threaded
    // program may only make async-signal-safe calls.
    char* const argv[] = {opener.data(), const_cast<char*>(path.c_str()), nullptr};
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const char* workingFolder = user ? user->home.c_str() : "/";

    // The opener reports a failure to drop to the user or to start through this pipe; a
    // successful exec closes it without a word.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    // Fork twice: the middle process exits at once and is reaped here, so the opener is
    // adopted by init and never left as a zombie nor waited for.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (middle == 0) {
        ::setsid();
        const pid_t openerPid = ::fork();
        if (openerPid != 0) {
            ::_exit(openerPid < 0 ? 1 : 0);
        }
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        int error = 0;
        if (user && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(user->gid) != 0 ||
                     ::setuid(user->uid) != 0 || ::setuid(0) == 0)) {
            error = errno != 0 ? errno : EPERM;
        } else {
            if (::chdir(workingFolder) != 0) {
                (void)::chdir("/");
            }
            ::execve(argv[0], argv, envp.data());
            error = errno;
        }
        (void)::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

} // namespace platform
