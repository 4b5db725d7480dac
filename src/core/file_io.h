#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane {

/// Replaces the file at `path` with `content` through a temporary file beside it, so the file is
/// always either the old one or the new one, never half written. Returns false on failure (the
/// old file and no temporary file are left behind).
bool writeFileAtomically(const std::string& path, std::string_view content);

/// The file a write to `path` replaces: the target of a symbolic link rather than the link itself.
std::string replacedFile(const std::string& path);

/// Creates a new empty file "<target>.tmp-XXXXXX" beside the target, mode as for any new file;
/// returns its descriptor and name, or -1 with errno set.
int createTempBeside(const std::string& target, std::string& tempPath);

/// The whole content of a file; empty when it does not exist; nullopt when it exists but
/// cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

}  // namespace morvane
