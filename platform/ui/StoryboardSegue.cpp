/*
 * Holds one segue's identifier, source and destination, and `perform` presents the destination
 * modally and animated from the source.
 */
#include "platform/ui/StoryboardSegue.h"

#include "platform/ui/ViewController.h"

namespace platform::ui
{

// The source is held by reference, so it must outlive the segue; the destination is shared.
StoryboardSegue::StoryboardSegue(std::optional<std::string> identifier, ViewController& source,
                                 std::shared_ptr<ViewController> destination)
    : identifier_(std::move(identifier)), source_(source), destination_(std::move(destination))
{
}

void StoryboardSegue::perform()
{
    source_.present(destination_, true);
}

} // namespace platform::ui
