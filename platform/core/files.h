// Whole-file reading and crash-safe replacement. Every file the programs rewrite goes through
// writeFileAtomic: a temporary file in the same folder, flushed, then renamed over the original.
#pragma once

#include "platform/core/result.h"

#include <string>
#include <string_view>

namespace vh {

// Reads the whole file as bytes.
Result<std::string> readFile(const std::string& path);

// Replaces (or creates) `path` with `bytes` so that a reader sees either the old or the new
// content, never a mix. The new file keeps the old one's permission bits; a new file gets `mode`.
Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Appends `bytes` to `path` (creating it), flushed before returning.
Result<void> appendFile(const std::string& path, std::string_view bytes);

// Makes a new folder, mode 0700, named `prefix` plus six random characters, in the user's
// temporary folder (TMPDIR, else /tmp). Its name cannot be prepared in advance by someone else.
// Returns the folder's path, without a final "/".
Result<std::string> makeTempFolder(const std::string& prefix);

// strerror text for errno, for messages.
std::string errnoText(int err);

} // namespace vh
