// Test helpers for outputs: acting as a user without root's powers, and a small file system that
// fills up.
#pragma once

#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace morvane::testing {

/// Runs `attempt` as a user whom permission bits stop, and returns the text it gives back. Root,
/// whom they do not stop, runs it in a child process that has given up root for "nobody".
inline std::string asUnprivilegedUser(const std::function<std::string()>& attempt) {
    if (::geteuid() != 0) return attempt();
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const std::string message = attempt();
        const ssize_t written = ::write(channel[1], message.data(), message.size());
        ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 3);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return outcome;
}

/// A tmpfs of `kilobytes` mounted at a new folder while alive; mounted() is false where this
/// process may not mount (not root, or a container that forbids it).
class SmallDisk {
public:
    SmallDisk(std::filesystem::path folder, int kilobytes) : m_folder(std::move(folder)) {
        std::filesystem::create_directories(m_folder);
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

}  // namespace morvane::testing
