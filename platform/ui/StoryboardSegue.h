#pragma once
// A segue: the move from one screen to another that a storyboard names by an identifier.
//
// A controller registers the segues its scene has (`ViewController::registerSegue`): an
// identifier and how to make the destination. Performing one (`performSegue`) makes a fresh
// destination controller every time, hands the segue to the source's `prepareForSegue` (where the
// source passes on what the destination needs), then presents the destination modally. Main
// thread only.

#include <memory>
#include <optional>
#include <string>

namespace platform::ui
{

class ViewController;

class StoryboardSegue
{
public:
    StoryboardSegue(std::optional<std::string> identifier, ViewController& source,
                    std::shared_ptr<ViewController> destination);

    // None for a segue the storyboard left unnamed.
    const std::optional<std::string>& identifier() const { return identifier_; }
    ViewController& sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const { return destination_; }

    // Presents the destination modally from the source, animated.
    void perform();

private:
    std::optional<std::string> identifier_;
    ViewController& source_;
    std::shared_ptr<ViewController> destination_;
};

} // namespace platform::ui
