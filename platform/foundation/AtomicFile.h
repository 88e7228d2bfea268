#pragma once
// Whole-file writes that readers never see half done: the bytes go to a temporary file in the same
// folder, which is flushed to disk and renamed over the target; then the folder is flushed too.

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
};

} // namespace platform
