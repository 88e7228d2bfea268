#pragma once
// The receiver of the parameter entries that a preset read finds: each entry is handed over the
// moment it is read, on the reading thread, and applied there (the audio unit sets the parameter
// with that address on its tree). Readers are given their receiver for the one read they serve.

#include <cstdint>
#include <string>

class YOXPresetDelegate
{
public:
    virtual ~YOXPresetDelegate() = default;

    // The reading thread. `group` is the number of the group the entry was read in (0 when
    // unknown); `identifier` is the entry's own text; nothing here relies on either.
    virtual void onFoundParameter(int64_t group, const std::string& identifier, uint64_t address,
                                  float value) = 0;
};
