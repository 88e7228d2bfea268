#pragma once
// A view controller: owns a view tree and answers its life-cycle events.
//
// The view is made lazily: the first `view()` runs `loadView()` (a plain empty view unless a
// subclass builds its own) and then `viewDidLoad()`. `isViewLoaded()` tells whether that has
// happened, without making the view. The root view reports its layout pass to its controller:
// `viewWillLayoutSubviews()` before the view places its subviews, `viewDidLayoutSubviews()` after.
//
// Presenting shows another controller's view over the whole window of this controller's view
// (on top of everything), calls its appearance callbacks and then the completion, at once.
// A controller presents one at a time: presenting while something is presented does nothing
// (the completion is not called). Dismissing removes the presented view (asked of either side).
// Without a window the presentation is recorded but nothing is shown.
//
// Children: a parent holds its child controllers; adding a child calls `willMoveToParent(this)`,
// the caller adds the child's view where it wants it and then calls `didMoveToParent(this)`, as
// on the platform. `removeFromParent()` calls `didMoveToParent(nullptr)`.
//
// Segues: the storyboard registers each segue of the scene by identifier with a maker of its
// destination (see StoryboardSegue). `performSegue` with an identifier that is not registered
// prints "ViewController: no segue with identifier '<id>'." and does nothing else.
//
// Main thread only. Controllers are owned by shared_ptr (std::make_shared).

#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/View.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui
{

class ViewController : public std::enable_shared_from_this<ViewController>
{
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, loaded on first use.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    // Replaces the root view (none unloads it; the next `view()` loads again).
    void setView(std::shared_ptr<View> view);

    // Life cycle (the defaults do nothing, except loadView).
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}

    // Presentation.
    void present(const std::shared_ptr<ViewController>& controller, bool animated,
                 std::function<void()> completion = {});
    void dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }

    // Containment.
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    ViewController* parentViewController() const { return parent_; }
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}

    // Segues. `sender` is whatever started the segue (a button, the controller), or none.
    using DestinationMaker = std::function<std::shared_ptr<ViewController>()>;
    void registerSegue(const std::string& identifier, DestinationMaker makeDestination);
    void performSegue(const std::string& identifier, const void* sender);
    // Called before the destination is shown; the default does nothing.
    virtual void prepareForSegue(StoryboardSegue& /*segue*/, const void* /*sender*/) {}

private:
    friend class View;

    std::shared_ptr<View> view_;
    bool loading_ = false;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    ViewController* parent_ = nullptr;
    std::map<std::string, DestinationMaker> segues_;
};

} // namespace platform::ui
