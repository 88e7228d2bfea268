#pragma once
// Layout constraints, as much of them as pinning a view inside its superview needs: equalities
// "item.attribute = other.attribute + constant" between a view and its superview, on edges,
// sizes and centres. Leading and trailing are the left and right edges (the layout direction is
// always left to right here).
//
// Activating a constraint installs it in the superview of its first item (or of its second item
// when the first is that superview); the superview's layout pass then places the constrained
// subview, taking each of its edges, sizes and centres from the constraints given and keeping the
// rest of its frame. A constraint between views that are not a view and its superview is refused
// (it stays inactive). Constraints act only on views whose
// `translatesAutoresizingMaskIntoConstraints` is false.
//
// Constraints hold their views weakly; a constraint whose view is gone or removed from its
// superview becomes inactive. Main thread only.

#include <memory>
#include <vector>

namespace platform::ui
{

class View;

enum class LayoutAttribute
{
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY
};

class LayoutConstraint;

class LayoutAnchor
{
public:
    LayoutAnchor(View& view, LayoutAttribute attribute);

    // A new, inactive constraint: this anchor = `other` + constant.
    std::shared_ptr<LayoutConstraint> constraintEqualToAnchor(const LayoutAnchor& other,
                                                              double constant = 0.0) const;

    View* view() const { return view_.lock().get(); }
    LayoutAttribute attribute() const { return attribute_; }

private:
    friend class LayoutConstraint;
    std::weak_ptr<View> view_;
    LayoutAttribute attribute_;
};

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint>
{
public:
    LayoutConstraint(const LayoutAnchor& first, const LayoutAnchor& second, double constant);

    // Activates every constraint of the list, then asks for one layout of each superview involved.
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    bool isActive() const { return active_; }
    void setActive(bool active);
    double constant() const { return constant_; }
    // Changes the offset; the holding view lays out again.
    void setConstant(double constant);

    View* firstItem() const { return first_.lock().get(); }
    View* secondItem() const { return second_.lock().get(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }

private:
    friend class View;
    // The superview that holds the constraint when active, or none when the items are not a view
    // and its superview.
    View* holder() const;

    std::weak_ptr<View> first_;
    std::weak_ptr<View> second_;
    LayoutAttribute firstAttribute_;
    LayoutAttribute secondAttribute_;
    double constant_;
    bool active_ = false;
    View* installedIn_ = nullptr;
};

} // namespace platform::ui
