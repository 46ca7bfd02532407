// Whole-file reading and crash-safe replacement. Every file the programs rewrite goes through
// writeFileAtomic: a temporary file in the same folder, flushed, then renamed over the original.
#pragma once

#include "platform/core/result.h"

#include <chrono>
#include <string>
#include <string_view>

namespace vh {

// Reads the whole file as bytes.
Result<std::string> readFile(const std::string& path);

// Whether the bytes reach the disk before the rename. Durable for files a user would miss after a
// crash (settings, start-up files, documents); Disposable for working files that are made again on
// every job, where a flush each time would cost more than the job (a crash may leave the old
// content or an empty file, never a mix).
enum class Durability { Durable, Disposable };

struct WriteOptions {
    unsigned mode = 0644; // for a new file; a replaced file keeps its permission bits
    Durability durability = Durability::Durable;
};

// Replaces (or creates) `path` with `bytes` so that a reader sees either the old or the new
// content, never a mix: a temporary file in the same folder, renamed over the original.
Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, WriteOptions options = {});
inline Result<void> writeFileAtomic(const std::string& path, std::string_view bytes, unsigned mode)
{
    return writeFileAtomic(path, bytes, WriteOptions {.mode = mode});
}

// Appends `bytes` to `path` (creating it), flushed before returning.
Result<void> appendFile(const std::string& path, std::string_view bytes);

// Makes a new folder, mode 0700, named `prefix` plus six random characters, in the user's
// temporary folder (TMPDIR, else /tmp). Its name cannot be prepared in advance by someone else.
// Returns the folder's path, without a final "/".
Result<std::string> makeTempFolder(const std::string& prefix);

// Opens `path` (with O_CLOEXEC, mode 0600 when created) and takes an flock on it with
// `operation` (LOCK_EX, LOCK_SH, with LOCK_NB or not). The lock lasts until the returned
// descriptor is closed or the process ends; -1 when the file cannot be opened or locked.
int lockFile(const std::string& path, int openFlags, int operation);

// Holds `folder` (lockFile, without waiting) so that removeAbandonedTempFolders leaves it alone.
int holdFolder(const std::string& folder);

// Removes this user's folders in the temporary folder whose names start with `prefix`, that no
// living process holds and that have not changed for `minimumAge` (a folder just made is held a
// moment later): those of a process that was killed. Returns how many it removed.
int removeAbandonedTempFolders(const std::string& prefix, std::chrono::seconds minimumAge);

// strerror text for errno, for messages.
std::string errnoText(int err);

// Enough of a regular file's identity to tell whether it has been replaced or written since an
// earlier look. A path that names no regular file has the stamp of a missing file.
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0, modifiedNs = 0;

    static FileStamp of(const std::string& path);
    bool operator==(const FileStamp&) const = default;
};

} // namespace vh

namespace vh {

// Copies `from` over `to` (creating it) so that a failure never leaves a half file under that
// name: a temporary file beside the target, flushed, renamed over it once every byte is written.
// A target that is a symbolic link is followed: the file it names is replaced. A new file gets
// `options.mode`; a replaced one keeps its permission bits.
Result<void> copyFile(const std::string& from, const std::string& to, WriteOptions options = {});

// Whether both paths name the same file (the same device and inode, through links or another
// spelling of a folder). False when either cannot be looked at.
bool sameFile(const std::string& a, const std::string& b);

} // namespace vh
