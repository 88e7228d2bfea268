/*
 * Constrains a view to its superview's four edges.
 */
#include "Common/ViewPinning.h"

#include "platform/ui/LayoutConstraint.h"

void pinToSuperviewEdges(platform::ui::View& view)
{
    platform::ui::View* superview = view.superview();
    if (superview == nullptr)
    {
        return;
    }
    // Switched off first: left on, the view's autoresizing mask would produce constraints of its
    // own that could conflict with the four added here.
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    platform::ui::LayoutConstraint::activate({
        view.topAnchor().constraintEqualToAnchor(superview->topAnchor()),
        view.leadingAnchor().constraintEqualToAnchor(superview->leadingAnchor()),
        view.bottomAnchor().constraintEqualToAnchor(superview->bottomAnchor()),
        view.trailingAnchor().constraintEqualToAnchor(superview->trailingAnchor()),
    });
}
