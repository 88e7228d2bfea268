/*
 * Builds equality constraints between two anchors, each anchor only recording a view (weakly) and
 * an attribute. On activation a constraint is installed in whichever of its two views is the
 * other's superview, and that view is remembered so that deactivation and constant changes reach
 * it.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/ui/View.h"

namespace platform::ui
{

LayoutAnchor::LayoutAnchor(View& view, LayoutAttribute attribute)
    : view_(view.weak_from_this()), attribute_(attribute)
{
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToAnchor(const LayoutAnchor& other,
                                                                        double constant) const
{
    return std::make_shared<LayoutConstraint>(*this, other, constant);
}

LayoutConstraint::LayoutConstraint(const LayoutAnchor& first, const LayoutAnchor& second, double constant)
    : first_(first.view_), second_(second.view_), firstAttribute_(first.attribute_),
      secondAttribute_(second.attribute_), constant_(constant)
{
}

// Either order works: the item that is the other's direct superview holds the constraint; a view
// that is gone, or any other relation, gives null.
View* LayoutConstraint::holder() const
{
    View* first = firstItem();
    View* second = secondItem();
    if (first == nullptr || second == nullptr)
    {
        return nullptr;
    }
    if (first->superview() == second)
    {
        return second;
    }
    if (second->superview() == first)
    {
        return first;
    }
    return nullptr;
}

void LayoutConstraint::setActive(bool active)
{
    if (active == active_)
    {
        return;
    }
    if (active)
    {
        // The holder is found once here and kept in installedIn_, so deactivation removes the
        // constraint from that same view even if the views have moved since.
        View* h = holder();
        if (h == nullptr)
        {
            return; // not a view and its superview: refused
        }
        active_ = true;
        installedIn_ = h;
        h->addConstraint(shared_from_this());
        return;
    }
    active_ = false;
    View* h = installedIn_;
    installedIn_ = nullptr;
    if (h != nullptr)
    {
        // Keeps this constraint alive across removeConstraint, which may drop the last other
        // owner.
        const auto keep = shared_from_this();
        h->removeConstraint(this);
    }
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints)
{
    for (const auto& constraint : constraints)
    {
        if (constraint)
        {
            constraint->setActive(true);
        }
    }
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints)
{
    for (const auto& constraint : constraints)
    {
        if (constraint)
        {
            constraint->setActive(false);
        }
    }
}

void LayoutConstraint::setConstant(double constant)
{
    constant_ = constant;
    // On an inactive constraint the new constant is only stored.
    if (installedIn_ != nullptr)
    {
        installedIn_->setNeedsLayout();
    }
}

} // namespace platform::ui
