#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

namespace morvane {

namespace {

/// Closes a descriptor once, on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    int get() const { return m_fd; }
    /// Closes now; false when the close reports an error.
    bool close() {
        if (m_fd < 0) return true;
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void syncFolderOf(const std::string& file) {
    std::string folder = std::filesystem::path(file).parent_path().string();
    if (folder.empty()) folder = ".";
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename already happened; a folder that cannot be synced does not undo it.
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

/// Creates a new file "<target>.tmp-XXXXXX"; the mode follows the umask as for any new file.
int createTempBeside(const std::string& target, std::string& tempPath) {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = target + ".tmp-";
        for (int i = 0; i < 6; ++i) tempPath += kLetters[pick(random)];
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

/// The file a write replaces: the target of a symbolic link rather than the link itself.
std::string replacedFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code error;
        std::filesystem::path target = std::filesystem::canonical(path, error);
        if (!error) return target.string();
    }
    return path;
}

/// The whole file; nullopt when it exists but cannot be read; empty when it does not exist.
std::optional<std::string> readWholeFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::string();
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

bool writeFileAtomically(const std::string& path, std::string_view content) {
    const std::string target = replacedFile(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a pipe (/dev/stdout, a FIFO) cannot be replaced: write into it.
        if (S_ISDIR(old.st_mode)) return false;
        FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
        return fd.get() >= 0 && writeAll(fd.get(), content) && fd.close();
    }
    std::string tempPath;
    FileDescriptor fd(createTempBeside(target, tempPath));
    if (fd.get() < 0) return false;
    bool written = writeAll(fd.get(), content);
    if (written && exists) {
        // Keep the replaced file's owner and permissions where the file system allows; some
        // (FAT, network shares) refuse, and that must not stop the save.
        [[maybe_unused]] const int owned = ::fchown(fd.get(), old.st_uid, old.st_gid);
        [[maybe_unused]] const int moded = ::fchmod(fd.get(), old.st_mode & 07777);
    }
    written = written && ::fsync(fd.get()) == 0;
    written = fd.close() && written;
    if (!written || ::rename(tempPath.c_str(), target.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return false;
    }
    syncFolderOf(target);
    return true;
}

}  // namespace morvane
