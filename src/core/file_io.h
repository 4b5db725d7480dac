#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace morvane {

/// One output file that a user names: the single way this program writes a file.
///
/// - A regular file, or a name that does not exist yet, is written into a fresh temporary file
///   created exclusively beside it (unpredictable name, never through a symbolic link) and renamed
///   over it by commit(), so the file is always either the old one or the new one. A replaced file
///   keeps its permissions (and its owner where the file system allows).
/// - Anything else (a device such as /dev/stdout or /dev/null, a pipe, a symbolic link to one) is
///   never replaced: it is written in place.
/// - Refused with an error number, before anything is written: a folder (EISDIR), a target the user
///   may not write to (EACCES, or EROFS), a symbolic link that leads into a regular file owned by
///   another user, and a link another user made to something that is not theirs (EPERM).
///
/// Every write and the final close are checked; the first failure sticks, and commit() reports it.
/// An output destroyed before commit() leaves the target as it was and no temporary file behind.
class OutputFile {
public:
    /// How the content reaches the file.
    enum class Access {
        Stream,  ///< by write() and stream(); a device or pipe is written directly
        Named,   ///< by a library that opens writePath() itself; a device or pipe gets a copy at commit
    };

    explicit OutputFile(std::string path, Access access = Access::Stream);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    /// Whether `path` could take an output now, without writing or creating anything that stays:
    /// 0, or the error number open() would fail with. Does not open a pipe (that would wait for a
    /// reader); checks only that the user may write to it.
    static int probe(const std::string& path);

    /// Prepares the output; false with error() set when the target is refused or cannot be created.
    bool open();
    /// Appends bytes (buffered); false once any write has failed.
    bool write(std::string_view data);
    /// A stream over write(): its failures set badbit and stick in error().
    std::ostream& stream();
    /// Access::Named: the file the library writes (a temporary file until commit()).
    const std::string& writePath() const { return m_writePath; }
    /// Writes out what is buffered, closes, and puts the file in place. False with error() set when
    /// anything on the way failed; the target then stays as it was.
    bool commit();

    /// The first failure's error number (0: none).
    int error() const { return m_error; }
    /// The path as the user gave it.
    const std::string& path() const { return m_path; }

private:
    class Buffer;
    bool fail(int error);
    bool writeDirect(std::string_view data);
    bool flushPending();
    /// Writes bytes to the descriptor; for a temporary file, starts writing them to the disk every
    /// few MB, so that commit()'s fsync finds little left to do.
    bool put(std::string_view data);
    bool commitInPlace();
    void discard();

    std::string m_path;
    Access m_access;
    std::string m_target;     ///< the file replaced or written: a symbolic link's target
    std::string m_writePath;  ///< where the bytes go until commit(): a temporary file or m_target
    bool m_inPlace = false;   ///< the target is no regular file: written where it is
    bool m_held = false;      ///< the target is a descriptor the process holds (/dev/stdout)
    bool m_scratch = false;   ///< Access::Named in place: written into a scratch file first
    bool m_replaces = false;  ///< a regular file exists and is replaced
    unsigned m_oldMode = 0;
    unsigned m_oldUid = 0, m_oldGid = 0;
    int m_fd = -1;
    int m_error = 0;
    bool m_opened = false, m_committed = false;
    std::string m_pending;
    uint64_t m_written = 0;      ///< bytes written to m_fd
    uint64_t m_writtenBack = 0;  ///< of those, the bytes the disk was asked to take
    std::unique_ptr<Buffer> m_buffer;
    std::unique_ptr<std::ostream> m_stream;
};

/// A file opened for reading only: its size, reads in sequence or at an offset (so that several
/// threads can read their own parts), and the descriptor for a mapping (FileMapping). Closed by the
/// destructor.
class InputFile {
public:
    /// How the file is opened.
    enum class Mode {
        Plain,   ///< as open(2) opens it: a pipe waits for a writer
        NoWait,  ///< a pipe or device does not make the open wait (see regular())
    };

    InputFile() = default;
    /// Opens `path`; throws Error("Cannot open file \"PATH\". reason") when it cannot be opened
    /// or is a folder.
    explicit InputFile(const std::string& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    /// Opens `path` (never as the controlling terminal): 0, or the error number of the failure; a
    /// folder gives EISDIR.
    int open(const std::string& path, Mode mode = Mode::Plain);

    bool isOpen() const { return m_fd >= 0; }
    /// Whether the file opened is a regular file (not a pipe, a device or a socket).
    bool regular() const { return m_regular; }
    /// Its size in bytes when it was opened (0 for anything but a regular file).
    std::size_t size() const { return m_size; }
    const std::string& path() const { return m_path; }

    /// Reads up to n bytes from where the last read in sequence ended into dst; `got` is 0 at the
    /// end. Returns 0 or the error number.
    int read(char* dst, std::size_t n, std::size_t& got);
    /// Reads up to n bytes at `offset` into dst (0 at the end); safe from several threads. Returns
    /// 0 or the error number.
    int readAt(std::size_t offset, char* dst, std::size_t n, std::size_t& got) const;
    /// readAt, with a failure thrown as Error("Cannot read file \"PATH\"").
    std::size_t readAtOrThrow(std::size_t offset, char* dst, std::size_t n) const;
    int descriptor() const { return m_fd; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_regular = false;
    std::size_t m_size = 0;
};

/// A part of an input file mapped into memory, read-only (no copy); unmapped by the destructor.
class FileMapping {
public:
    /// Maps [from, to) of `file`; `populate`: all its pages at once rather than as they are first
    /// read. Throws Error("Cannot read file") when the system refuses.
    FileMapping(const InputFile& file, std::size_t from, std::size_t to, bool populate);
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping();
    /// The part's first byte; null for an empty part.
    const char* data() const { return m_data; }
    /// Gives back the whole pages within [from, to) of a mapping, read already (they stay in the
    /// file cache), so that they no longer count in the process's memory.
    static void releasePages(const char* from, const char* to);

private:
    void* m_map = nullptr;
    std::size_t m_length = 0;
    const char* m_data = nullptr;
};

/// The text of a system error number, as the user reads it ("No space left on device").
std::string systemMessage(int error);

/// The message of a failed output: "Unable to write to PATH: reason".
std::string outputFailure(const OutputFile& output);
std::string outputFailure(const std::string& path, int error);

/// Writes `content` as the whole of the output at `path` (see OutputFile). Returns 0 or the error
/// number of the failure; the target is then left as it was.
int writeOutputFile(const std::string& path, std::string_view content);

}  // namespace morvane
