/*
 * Keeps an array's busses in order. Every replacement, including the one the constructor makes,
 * restamps each bus with its position and the array's type, so a bus answers for the array that
 * last took it in.
 */
#include "platform/audio/AUAudioUnitBusArray.h"

#include <algorithm>
#include <utility>

namespace platform
{

AUAudioUnitBusArray::AUAudioUnitBusArray(AUAudioUnitBusType busType, Busses busses) : busType_(busType)
{
    replaceBusses(std::move(busses));
}

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnitBusArray::make(AUAudioUnitBusType busType, Busses busses)
{
    return std::make_shared<AUAudioUnitBusArray>(busType, std::move(busses));
}

std::shared_ptr<AUAudioUnitBus> AUAudioUnitBusArray::operator[](std::size_t index) const
{
    // Bounds-checked, so an index past the end gives null rather than reading out of range.
    return index < busses_.size() ? busses_[index] : nullptr;
}

void AUAudioUnitBusArray::replaceBusses(Busses busses)
{
    // Nulls are removed before numbering, so indexes count only real busses: {a, null, b} gives a
    // index 0 and b index 1.
    busses.erase(std::remove(busses.begin(), busses.end(), nullptr), busses.end());
    busses_ = std::move(busses);
    for (std::size_t i = 0; i < busses_.size(); ++i)
    {
        busses_[i]->index_ = static_cast<NSInteger>(i);
        busses_[i]->busType_ = busType_;
    }
}

std::string AUAudioUnitBusArray::description() const
{
    return "AUAudioUnitBusArray(type: " + busTypeText(busType_) +
           ", count: " + std::to_string(busses_.size()) + ")";
}

} // namespace platform
