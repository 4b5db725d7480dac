#include "file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <streambuf>
#include <vector>

#include "core/error.h"
#include "core/platform.h"

namespace morvane {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool closeChecked(int& fd) {
    if (fd < 0) return true;
    const int closing = fd;
    fd = -1;
    return ::close(closing) == 0 || errno == EINTR;
}

void syncFolderOf(const std::string& file) {
    std::string folder = std::filesystem::path(file).parent_path().string();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename already happened; a folder that cannot be synced does not undo it.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// Creates a new empty file "<target>.tmp-XXXXXX" beside the target, exclusively and never through a
/// symbolic link; the mode follows the umask as for any new file. Returns its descriptor and name,
/// or -1 with errno set.
int createTempBeside(const std::string& target, std::string& tempPath) {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = target + ".tmp-";
        for (int i = 0; i < 6; ++i) tempPath += kLetters[pick(random)];
        const int fd =
            ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

/// A descriptor the process already holds that `path` names (/dev/stdout, /dev/fd/3, ...): writing
/// to it keeps the offset and append mode the caller set up, where reopening would lose them.
std::optional<int> heldDescriptor(const std::string& path) {
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.rfind(prefix, 0) != 0) continue;
        const std::string number = path.substr(prefix.size());
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::atoi(number.c_str());
    }
    return std::nullopt;
}

/// What a path leads to, as an output sees it.
struct OutputTarget {
    int error = 0;     ///< refused: why
    std::string file;  ///< the file replaced or written
    bool exists = false;
    bool regular = false;     ///< a regular file is replaced
    std::optional<int> held;  ///< written through a descriptor the process holds
    struct stat info {};
};

OutputTarget resolveTarget(const std::string& path) {
    OutputTarget t;
    t.file = path;
    if (path.empty()) {
        t.error = ENOENT;
        return t;
    }
    t.held = heldDescriptor(path);
    if (t.held) {
        if (::fstat(*t.held, &t.info) != 0) {
            t.error = errno;
            return t;
        }
        t.exists = true;
        return t;  // written where it is, whatever it is
    }
    struct stat link {};
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (isLink) {
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::canonical(path, error);
        // A dangling link is replaced by the new file, as a missing file would be created.
        if (!error) t.file = resolved.string();
    }
    if (::stat(t.file.c_str(), &t.info) != 0) {
        if (errno != ENOENT) t.error = errno;
        return t;
    }
    t.exists = true;
    if (S_ISDIR(t.info.st_mode)) {
        t.error = EISDIR;
        return t;
    }
    t.regular = S_ISREG(t.info.st_mode);
    if (isLink) {
        // A link is followed only when it is the user's own or its target's owner's (a link another
        // user planted does not lead an output into a device), and it never leads to replacing
        // a file that belongs to someone else.
        const uid_t user = ::geteuid();
        const bool trustedLink = link.st_uid == user || link.st_uid == t.info.st_uid;
        if (!trustedLink || (t.regular && t.info.st_uid != user)) {
            t.error = EPERM;
            return t;
        }
    }
    if (::faccessat(AT_FDCWD, t.file.c_str(), W_OK, AT_EACCESS) != 0) t.error = errno;
    return t;
}

/// A new file in the temporary folder, for a library that writes by name into a device or pipe.
int createScratchFile(std::string& scratchPath) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    std::string pattern = (folder / "morvane-output-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) scratchPath = pattern;
    return fd;
}

}  // namespace

/// The stream buffer of OutputFile::stream(): collects bytes and hands them to the output.
class OutputFile::Buffer : public std::streambuf {
public:
    explicit Buffer(OutputFile& owner) : m_owner(owner), m_space(kBufferSize) {
        setp(m_space.data(), m_space.data() + m_space.size());
    }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(m_space.data(), m_space.data() + m_space.size());
        return m_owner.writeDirect(pending) ? 0 : -1;
    }

private:
    OutputFile& m_owner;
    std::vector<char> m_space;
};

OutputFile::OutputFile(std::string path, Access access) : m_path(std::move(path)), m_access(access) {}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::fail(int error) {
    if (m_error == 0) m_error = error != 0 ? error : EIO;
    return false;
}

void OutputFile::discard() {
    // A descriptor the process held before stays open; the scratch file's is ours.
    if (!m_held || m_scratch) closeChecked(m_fd);
    m_fd = -1;
    if (!m_committed && m_writePath != m_target && !m_writePath.empty()) ::unlink(m_writePath.c_str());
    m_writePath.clear();
}

int OutputFile::probe(const std::string& path) {
    const OutputTarget t = resolveTarget(path);
    if (t.error != 0) return t.error;
    if (t.held || (t.exists && !t.regular)) return 0;
    std::string tempPath;
    const int fd = createTempBeside(t.file, tempPath);
    if (fd < 0) return errno;
    ::close(fd);
    ::unlink(tempPath.c_str());
    return 0;
}

bool OutputFile::open() {
    if (m_opened) return m_error == 0;
    m_opened = true;
    const OutputTarget t = resolveTarget(m_path);
    if (t.error != 0) return fail(t.error);
    m_target = t.file;
    m_held = t.held.has_value();
    m_inPlace = m_held || (t.exists && !t.regular);
    if (m_inPlace) {
        if (m_access == Access::Named) {
            // The library writes a whole file by name; the device or pipe gets a copy at commit.
            m_fd = createScratchFile(m_writePath);
            m_scratch = true;
        } else if (m_held) {
            m_fd = *t.held;
            m_writePath = m_target;
        } else {
            m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            m_writePath = m_target;
        }
        if (m_fd < 0) {
            const int error = errno;
            m_writePath.clear();
            return fail(error);
        }
        return true;
    }
    m_replaces = t.exists;
    m_oldMode = t.info.st_mode & 07777;
    m_oldUid = t.info.st_uid;
    m_oldGid = t.info.st_gid;
    m_fd = createTempBeside(m_target, m_writePath);
    if (m_fd < 0) {
        const int error = errno;
        m_writePath.clear();
        return fail(error);
    }
    return true;
}

bool OutputFile::writeDirect(std::string_view data) {
    if (m_error != 0) return false;
    if (m_fd < 0) return fail(EBADF);
    if (m_pending.size() + data.size() < kBufferSize) {
        m_pending.append(data);
        return true;
    }
    if (!flushPending()) return false;
    if (data.size() >= kBufferSize) return put(data) || fail(errno);
    m_pending.append(data);
    return true;
}

bool OutputFile::flushPending() {
    if (m_pending.empty()) return true;
    const bool ok = put(m_pending);
    m_pending.clear();
    return ok || fail(errno);
}

bool OutputFile::put(std::string_view data) {
    if (!writeAll(m_fd, data)) return false;
    m_written += data.size();
#ifdef SYNC_FILE_RANGE_WRITE
    // The disk takes the file while the rest is made: only a temporary file, which commit()
    // syncs, and only a hint (commit's fsync reports any failure).
    constexpr uint64_t kWriteBehind = uint64_t{1} << 20;
    if (!m_inPlace && m_written - m_writtenBack >= kWriteBehind) {
        ::sync_file_range(m_fd, static_cast<off_t>(m_writtenBack),
                          static_cast<off_t>(m_written - m_writtenBack), SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_written;
    }
#endif
    return true;
}

bool OutputFile::write(std::string_view data) {
    if (m_stream && !m_stream->flush()) return fail(EIO);
    return writeDirect(data);
}

std::ostream& OutputFile::stream() {
    if (!m_stream) {
        m_buffer = std::make_unique<Buffer>(*this);
        m_stream = std::make_unique<std::ostream>(m_buffer.get());
        if (m_error != 0 || m_fd < 0) m_stream->setstate(std::ios::badbit);
    }
    return *m_stream;
}

bool OutputFile::commit() {
    if (!m_opened && !open()) return false;
    if (m_committed) return m_error == 0;
    if (m_stream && !m_stream->flush()) fail(EIO);
    if (m_error == 0 && m_access == Access::Stream) flushPending();
    if (m_error != 0) {
        discard();
        return false;
    }
    if (m_inPlace) return commitInPlace();

    if (m_replaces) {
        // Keep the replaced file's owner and permissions where the file system allows; some
        // (FAT, network shares) refuse, and that must not stop the save.
        [[maybe_unused]] const int owned = ::fchown(m_fd, m_oldUid, m_oldGid);
        [[maybe_unused]] const int moded = ::fchmod(m_fd, m_oldMode);
    }
    if (::fsync(m_fd) != 0) fail(errno);
    if (!closeChecked(m_fd)) fail(errno);
    if (m_error == 0) {
        // Only a regular file (or nothing) is ever replaced, even if the target changed meanwhile.
        struct stat now {};
        if (::lstat(m_target.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) fail(EEXIST);
    }
    if (m_error == 0 && ::rename(m_writePath.c_str(), m_target.c_str()) != 0) fail(errno);
    if (m_error != 0) {
        discard();
        return false;
    }
    m_committed = true;
    syncFolderOf(m_target);
    return true;
}

bool OutputFile::commitInPlace() {
    if (m_scratch) {
        // Copy the finished scratch file into the device or pipe.
        closeChecked(m_fd);
        const int in = ::open(m_writePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) fail(errno);
        int out = -1;
        if (m_error == 0) {
            const OutputTarget t = resolveTarget(m_path);
            if (t.error != 0) {
                fail(t.error);
            } else if (t.held) {
                out = *t.held;
            } else {
                out = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
                if (out < 0) fail(errno);
            }
        }
        std::vector<char> chunk(kBufferSize);
        while (m_error == 0) {
            const ssize_t n = ::read(in, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(errno);
            if (n <= 0) break;
            if (!writeAll(out, std::string_view(chunk.data(), static_cast<std::size_t>(n)))) fail(errno);
        }
        if (in >= 0) ::close(in);
        if (out >= 0 && !m_held && ::close(out) != 0) fail(errno);
        ::unlink(m_writePath.c_str());
        m_writePath.clear();
    } else if (!m_held) {
        if (!closeChecked(m_fd)) fail(errno);
    } else {
        m_fd = -1;  // the caller's descriptor stays open
    }
    m_committed = m_error == 0;
    return m_error == 0;
}

std::string systemMessage(int error) {
    return std::strerror(error);
}

std::string outputFailure(const std::string& path, int error) {
    return "Unable to write to " + path + ": " + systemMessage(error);
}

std::string outputFailure(const OutputFile& output) {
    return outputFailure(output.path(), output.error());
}

int writeOutputFile(const std::string& path, std::string_view content) {
    OutputFile out(path);
    if (out.open() && out.write(content) && out.commit()) return 0;
    return out.error();
}

// --- reading ----------------------------------------------------------------------------------

InputFile::~InputFile() {
    if (m_fd >= 0) ::close(m_fd);
}

int InputFile::open(const std::string& path, Mode mode) {
    if (m_fd >= 0) ::close(m_fd);
    m_path = path;
    m_regular = false;
    m_size = 0;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (mode == Mode::NoWait ? O_NONBLOCK : 0);
    m_fd = ::open(path.c_str(), flags);
    if (m_fd < 0) return errno;
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        return error;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return EISDIR;
    }
    m_regular = S_ISREG(info.st_mode);
    if (m_regular && info.st_size > 0) m_size = static_cast<std::size_t>(info.st_size);
    return 0;
}

InputFile::InputFile(const std::string& path) {
    if (const int error = open(path))
        throw Error("Cannot open file \"" + path + "\". " + std::strerror(error));
}

int InputFile::read(char* dst, std::size_t n, std::size_t& got) {
    got = 0;
    while (true) {
        const ssize_t r = ::read(m_fd, dst, n);
        if (r >= 0) {
            got = static_cast<std::size_t>(r);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int InputFile::readAt(std::size_t offset, char* dst, std::size_t n, std::size_t& got) const {
    got = 0;
    while (true) {
        const ssize_t r = ::pread(m_fd, dst, n, static_cast<off_t>(offset));
        if (r >= 0) {
            got = static_cast<std::size_t>(r);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

std::size_t InputFile::readAtOrThrow(std::size_t offset, char* dst, std::size_t n) const {
    std::size_t got = 0;
    if (readAt(offset, dst, n, got) != 0) throw Error("Cannot read file \"" + m_path + "\"");
    return got;
}

FileMapping::FileMapping(const InputFile& file, std::size_t from, std::size_t to, bool populate) {
    const std::size_t page = pageSize();
    const std::size_t aligned = from / page * page;
    m_length = to - aligned;
    if (to == from) return;
    m_map = ::mmap(nullptr, m_length, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0),
                   file.descriptor(), static_cast<off_t>(aligned));
    if (m_map == MAP_FAILED) {
        m_map = nullptr;
        throw Error("Cannot read file");
    }
    ::madvise(m_map, m_length, MADV_SEQUENTIAL);
    m_data = static_cast<const char*>(m_map) + (from - aligned);
}

FileMapping::~FileMapping() {
    if (m_map) ::munmap(m_map, m_length);
}

void FileMapping::releasePages(const char* from, const char* to) {
    const std::uintptr_t page = pageSize();
    const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
}

}  // namespace morvane
