#pragma once
// The input or the output busses of an audio unit, in order. Taking a bus in makes it answer with
// its position as index and with the array's bus type. Shared by reference (std::shared_ptr).
// Control thread only.

#include "platform/audio/AUAudioUnitBus.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

class AUAudioUnitBusArray
{
public:
    using Busses = std::vector<std::shared_ptr<AUAudioUnitBus>>;

    // Null busses are left out.
    AUAudioUnitBusArray(AUAudioUnitBusType busType, Busses busses);
    static std::shared_ptr<AUAudioUnitBusArray> make(AUAudioUnitBusType busType, Busses busses = {});

    AUAudioUnitBusType busType() const { return busType_; }
    std::size_t count() const { return busses_.size(); }
    // The bus at the position; null past the end.
    std::shared_ptr<AUAudioUnitBus> operator[](std::size_t index) const;
    std::shared_ptr<AUAudioUnitBus> objectAtIndexedSubscript(std::size_t index) const
    {
        return (*this)[index];
    }
    const Busses& busses() const { return busses_; }

    // Hosts cannot add or remove busses here.
    bool isCountChangeable() const { return false; }
    // Replaces every bus (the unit's own doing).
    void replaceBusses(Busses busses);

    // "AUAudioUnitBusArray(type: output, count: 1)".
    std::string description() const;

private:
    AUAudioUnitBusType busType_;
    Busses busses_;
};

} // namespace platform
