#pragma once
// Whole-file writes that readers never see half done: the bytes go to a temporary file
// "<target>.XXXXXX" (six letters or digits) in the same folder, which is flushed to disk and
// renamed over the target; then the folder is flushed too. Once the rename is done the write has
// succeeded: a folder that cannot be flushed after it is only a warning on the console.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include <sys/types.h>

namespace platform
{

class AtomicFile
{
public:
    // Any thread (callers serialise writes to one path). No error on success; on failure the target
    // is unchanged and no temporary file is left behind.
    static std::optional<Error> write(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                      mode_t mode = 0644);

    // Tests: the call that flushes the folder after the rename, in place of fsync (nullptr
    // restores fsync). It answers 0 or -1 with errno set.
    static void setFolderSyncForTesting(int (*sync)(int fd));
};

} // namespace platform
