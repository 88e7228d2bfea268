/*
 * Implements the view tree. Geometry is kept as an origin plus a bounds rectangle, with an
 * optional transform applied about the centre. Subview insertion and removal keep each subtree's
 * window pointer in step, and the file also covers hit testing, autoresizing, a small constraint
 * solver run from layoutIfNeeded, and recursive rendering into a GraphicsContext. Changes reach
 * the window through noteNeedsPasses for layout and noteDamage for a root-coordinate rectangle, or
 * for no rectangle at all. Constraints, subviews and recognisers hold back-pointers to their view,
 * which the destructor and the removal methods clear.
 */
#include "platform/ui/View.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace platform::ui
{

namespace
{

// One axis of an autoresizing step: the flexible parts among (margin before, size, margin after)
// share the superview's change in proportion to their lengths (equally when those are all zero).
void resizeAxis(double& position, double& size, double oldSuper, double newSuper, bool flexBefore,
                bool flexSize, bool flexAfter)
{
    // Example: position 10, size 80, old super 100, new super 200, with flexSize and flexAfter
    // set. Then total is 80 + 10 = 90 and delta is 100, so the size grows by 100 × 80/90 ≈ 88.9
    // and the position stays 10.
    const double delta = newSuper - oldSuper;
    const int count = int{flexBefore} + int{flexSize} + int{flexAfter};
    if (delta == 0.0 || count == 0)
    {
        return;
    }
    const double before = position;
    // The after margin is measured against the old superview size. Its own share is never added
    // anywhere; it is whatever the superview has left over.
    const double after = oldSuper - position - size;
    const double total = (flexBefore ? before : 0.0) + (flexSize ? size : 0.0) + (flexAfter ? after : 0.0);
    const auto share = [&](bool flexible, double length)
    {
        if (!flexible)
        {
            return 0.0;
        }
        // When every flexible length is zero, the change is split equally among the flexible
        // parts, e.g. delta 30 with two flags gives 15 each.
        return total > 0.0 ? delta * (length / total) : delta / count;
    };
    const double beforeShare = share(flexBefore, before);
    const double sizeShare = share(flexSize, size);
    position += beforeShare;
    size += sizeShare;
}

} // namespace

// The frame's size becomes the bounds size with the bounds origin at 0,0; origin_ holds the
// untransformed frame's origin.
View::View(const Rect& frame) : origin_{frame.x, frame.y}, bounds_{0.0, 0.0, frame.width, frame.height} {}

// Clears every back-pointer to this view. Subviews get setWindowRecursively(nullptr), so their
// didMoveToWindow runs during this destructor.
View::~View()
{
    for (const auto& constraint : constraints_)
    {
        constraint->active_ = false;
        constraint->installedIn_ = nullptr;
    }
    for (const auto& view : subviews_)
    {
        view->superview_ = nullptr;
        view->setWindowRecursively(nullptr);
    }
    for (const auto& recognizer : recognizers_)
    {
        recognizer->view_ = nullptr;
    }
}

// Geometry -------------------------------------------------------------------------------------------

Rect View::frame() const
{
    const Rect plain{origin_.x, origin_.y, bounds_.width, bounds_.height};
    if (transform_.isIdentity())
    {
        return plain;
    }
    // With a transform, the frame is the untransformed rectangle mapped through the transform
    // taken about the view's centre, so the centre stays where it is.
    const Point c = center();
    const AffineTransform aboutCenter = AffineTransform::translation(-c.x, -c.y)
                                            .concatenating(transform_)
                                            .concatenating(AffineTransform::translation(c.x, c.y));
    return plain.applying(aboutCenter);
}

void View::setFrame(const Rect& frame)
{
    const Size oldSize = bounds_.size();
    if (transform_.isIdentity())
    {
        origin_ = {frame.x, frame.y};
    }
    else
    {
        // With a transform, only the given frame's centre and size are used, so frame() read back
        // afterwards can differ from the value passed in.
        origin_ = {frame.midX() - frame.width / 2.0, frame.midY() - frame.height / 2.0};
    }
    bounds_.width = frame.width;
    bounds_.height = frame.height;
    // sizeDidChange runs only when the size actually changed; it also resizes autoresizing
    // children at once.
    sizeDidChange(oldSize);
    markTreeNeedsDisplay();
}

void View::setBounds(const Rect& bounds)
{
    const Size oldSize = bounds_.size();
    // A size change keeps the centre fixed: widening from 100 to 120 moves origin_.x left by 10.
    // The bounds origin itself only shifts the content (see transformToSuperview).
    if (!(oldSize == bounds.size()))
    {
        // The centre stays where it is.
        origin_.x -= (bounds.width - oldSize.width) / 2.0;
        origin_.y -= (bounds.height - oldSize.height) / 2.0;
    }
    bounds_ = bounds;
    sizeDidChange(oldSize);
    markTreeNeedsDisplay();
}

Point View::center() const
{
    return {origin_.x + bounds_.width / 2.0, origin_.y + bounds_.height / 2.0};
}

void View::setCenter(Point center)
{
    origin_ = {center.x - bounds_.width / 2.0, center.y - bounds_.height / 2.0};
    markTreeNeedsDisplay();
}

void View::setTransform(const AffineTransform& transform)
{
    transform_ = transform;
    markTreeNeedsDisplay();
}

AffineTransform View::transformToSuperview() const
{
    if (transform_.isIdentity())
    {
        // Maps bounds coordinates into the superview's, with the bounds origin landing on origin_:
        // for origin_.x 50 and bounds x 10, the bounds point x 10 maps to 50 and x 0 to 40.
        return AffineTransform::translation(origin_.x - bounds_.x, origin_.y - bounds_.y);
    }
    const Point c = center();
    // Moves the bounds centre to 0,0, applies the transform there, then moves the result to the
    // view's centre in the superview.
    return AffineTransform::translation(-bounds_.x - bounds_.width / 2.0, -bounds_.y - bounds_.height / 2.0)
        .concatenating(transform_)
        .concatenating(AffineTransform::translation(c.x, c.y));
}

namespace
{

AffineTransform transformToRoot(const View* view)
{
    AffineTransform t;
    // Stops at the view that has no superview and does not apply that view's own transform. The
    // result therefore maps into the coordinates of the tree's topmost view.
    for (const View* v = view; v != nullptr && v->superview() != nullptr; v = v->superview())
    {
        t = t.concatenating(v->transformToSuperview());
    }
    return t;
}

} // namespace

Point View::convertPointTo(Point point, const View* other) const
{
    const Point inRoot = transformToRoot(this).apply(point);
    // A null view stands for the topmost view's coordinates. Otherwise the other view's chain is
    // inverted to come back down from them.
    return other == nullptr ? inRoot : transformToRoot(other).inverted().apply(inRoot);
}

Point View::convertPointFrom(Point point, const View* other) const
{
    const Point inRoot = other == nullptr ? point : transformToRoot(other).apply(point);
    return transformToRoot(this).inverted().apply(inRoot);
}

// Appearance -----------------------------------------------------------------------------------------

void View::setHidden(bool hidden)
{
    hidden_ = hidden;
    markTreeNeedsDisplay();
}

void View::setAlpha(double alpha)
{
    // NaN is ignored, while every other value, including the infinities, is clamped to 0...1.
    if (std::isnan(alpha))
    {
        return;
    }
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    markTreeNeedsDisplay();
}

void View::setBackgroundColor(std::optional<Color> color)
{
    backgroundColor_ = color;
    // Only this view's bounds are damaged, unlike the geometry and visibility setters, which
    // damage with no rectangle.
    setNeedsDisplay();
}

void View::setClipsToBounds(bool clips)
{
    clipsToBounds_ = clips;
    markTreeNeedsDisplay();
}

// Tree -----------------------------------------------------------------------------------------------

void View::addSubview(const std::shared_ptr<View>& view)
{
    // size_t(-1) is clamped to the end of the list, so the view is appended in front of its
    // siblings.
    insertSubview(view, static_cast<std::size_t>(-1));
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index)
{
    // isDescendantOf walks up from this view, so an ancestor of this view, which would form a
    // cycle, is refused here.
    if (!view || view.get() == this || isDescendantOf(view.get()))
    {
        return; // a view cannot hold itself or its own ancestor
    }
    // Keeps the view alive while it is removed from its old superview, whose list may hold its
    // only other reference.
    const std::shared_ptr<View> keep = view;
    if (view->superview_ != nullptr)
    {
        view->removeFromSuperview();
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
    // Every view in the moved subtree whose window changes gets didMoveToWindow.
    view->setWindowRecursively(window_);
    setNeedsLayout();
    markTreeNeedsDisplay();
}

void View::removeFromSuperview()
{
    View* parent = superview_;
    if (parent == nullptr)
    {
        return;
    }
    // The parent's list may own the last reference, and erase_if below would then destroy this
    // view mid-call. lock() only yields an owner when the view is held by a shared_ptr.
    const std::shared_ptr<View> keep = weak_from_this().lock();
    std::vector<std::shared_ptr<LayoutConstraint>> involved;
    // Constraints in the parent that mention this view are collected first and deactivated
    // afterwards, so deactivation does not run while the parent's list is being walked.
    for (const auto& constraint : parent->constraints_)
    {
        if (constraint->firstItem() == this || constraint->secondItem() == this)
        {
            involved.push_back(constraint);
        }
    }
    for (const auto& constraint : involved)
    {
        constraint->setActive(false);
    }
    std::erase_if(parent->subviews_, [this](const std::shared_ptr<View>& v) { return v.get() == this; });
    superview_ = nullptr;
    setWindowRecursively(nullptr);
    parent->setNeedsLayout();
    parent->markTreeNeedsDisplay();
}

bool View::isDescendantOf(const View* other) const
{
    for (const View* v = this; v != nullptr; v = v->superview_)
    {
        if (v == other)
        {
            return true;
        }
    }
    return false;
}

void View::setWindowRecursively(Window* window)
{
    // A Window is always its own window, so it passes itself down to its subtree whatever the
    // caller passed in.
    if (dynamic_cast<Window*>(this) != nullptr)
    {
        window = static_cast<Window*>(this);
    }
    const bool changed = window_ != window;
    window_ = window;
    for (const auto& view : subviews_)
    {
        view->setWindowRecursively(window);
    }
    // Runs after the whole subtree has its new window, so children are notified before their
    // parent.
    if (changed)
    {
        didMoveToWindow();
    }
}

// Hit testing ----------------------------------------------------------------------------------------

bool View::pointInside(Point point) const
{
    return bounds_.contains(point);
}

View* View::hitTest(Point point)
{
    // The point is in this view's bounds coordinates. Hidden views, non-interactive views and
    // views with alpha below 0.01 hide their whole subtree from hits.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInside(point))
    {
        return nullptr;
    }
    // The last subview, drawn on top, is tested first. Each child gets the point converted into
    // its own bounds coordinates.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
    {
        View& child = **it;
        const Point local = child.transformToSuperview().inverted().apply(point);
        if (View* hit = child.hitTest(local))
        {
            return hit;
        }
    }
    return this;
}

// Layout ---------------------------------------------------------------------------------------------

void View::setNeedsLayout()
{
    needsLayout_ = true;
    if (window_ != nullptr)
    {
        window_->noteNeedsPasses();
    }
}

void View::layoutIfNeeded()
{
    // Controller callbacks or layoutSubviews may remove this view from its parent while it runs;
    // keep holds it alive until the walk ends.
    const std::shared_ptr<View> keep = weak_from_this().lock();
    if (needsLayout_)
    {
        // The flag is cleared before layout, so a setNeedsLayout made during layoutSubviews stays
        // set and notifies the window rather than being wiped afterwards.
        needsLayout_ = false;
        ViewController* controller = owningController_;
        if (controller != nullptr)
        {
            controller->viewWillLayoutSubviews();
        }
        layoutSubviews();
        // The did-layout call goes only to the controller that got the will-layout call, and only
        // while it still owns the view.
        if (owningController_ != nullptr && owningController_ == controller)
        {
            controller->viewDidLayoutSubviews();
        }
    }
    // A copy is walked, and children moved away meanwhile are skipped, so layout that rearranges
    // subviews cannot break the loop.
    const std::vector<std::shared_ptr<View>> children = subviews_;
    for (const auto& child : children)
    {
        if (child->superview_ == this)
        {
            child->layoutIfNeeded();
        }
    }
}

void View::layoutSubviews()
{
    applyConstraints();
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates)
{
    translatesAutoresizingMask_ = translates;
    if (superview_ != nullptr)
    {
        superview_->setNeedsLayout();
    }
}

void View::sizeDidChange(Size oldSize)
{
    const Size newSize = bounds_.size();
    if (oldSize == newSize)
    {
        return;
    }
    setNeedsLayout();
    // Autoresizing children are resized here at once. Constraint-driven children wait for the
    // layout pass that setNeedsLayout schedules.
    for (const auto& child : subviews_)
    {
        if (child->translatesAutoresizingMask_ && child->autoresizingMask_ != autoresizingNone)
        {
            child->applyAutoresizing(oldSize, newSize);
        }
    }
}

void View::applyAutoresizing(Size oldSuperSize, Size newSuperSize)
{
    // Works on frame(), so for a transformed child it resizes the transformed rectangle, and
    // setFrame then keeps that rectangle's centre.
    Rect f = frame();
    const uint32_t m = autoresizingMask_;
    resizeAxis(f.x, f.width, oldSuperSize.width, newSuperSize.width, m & flexibleLeftMargin,
               m & flexibleWidth, m & flexibleRightMargin);
    resizeAxis(f.y, f.height, oldSuperSize.height, newSuperSize.height, m & flexibleTopMargin,
               m & flexibleHeight, m & flexibleBottomMargin);
    setFrame(f);
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint)
{
    constraints_.push_back(constraint);
    setNeedsLayout();
}

void View::removeConstraint(const LayoutConstraint* constraint)
{
    std::erase_if(constraints_, [constraint](const auto& c) { return c.get() == constraint; });
    setNeedsLayout();
}

namespace
{

// What the constraints say about one axis of a subview: its two edges, its size and its centre.
struct AxisPins
{
    std::optional<double> low;
    std::optional<double> high;
    std::optional<double> size;
    std::optional<double> center;

    // Only the first matching pair in this order is used and the others are ignored. Example: low
    // 20 and center 70 give position 20 and extent 100. A single pin moves the view keeping its
    // extent, or changes only the extent.
    void apply(double& position, double& extent) const
    {
        if (low && high)
        {
            position = *low;
            extent = *high - *low;
        }
        else if (low && size)
        {
            position = *low;
            extent = *size;
        }
        else if (high && size)
        {
            extent = *size;
            position = *high - extent;
        }
        else if (center && size)
        {
            extent = *size;
            position = *center - extent / 2.0;
        }
        else if (low && center)
        {
            position = *low;
            extent = 2.0 * (*center - *low);
        }
        else if (high && center)
        {
            extent = 2.0 * (*high - *center);
            position = *high - extent;
        }
        else if (low)
        {
            position = *low;
        }
        else if (high)
        {
            // A lone right or bottom pin keeps the current extent and places the far edge on the
            // pin.
            position = *high - extent;
        }
        else if (center)
        {
            position = *center - extent / 2.0;
        }
        else if (size)
        {
            extent = *size;
        }
    }
};

// Reads an attribute of the superview's bounds, so results are in its bounds coordinates. Leading
// and trailing are treated as left and right.
double superValue(const Rect& b, LayoutAttribute attribute)
{
    switch (attribute)
    {
    case LayoutAttribute::left:
    case LayoutAttribute::leading:
        return b.minX();
    case LayoutAttribute::right:
    case LayoutAttribute::trailing:
        return b.maxX();
    case LayoutAttribute::top:
        return b.minY();
    case LayoutAttribute::bottom:
        return b.maxY();
    case LayoutAttribute::width:
        return b.standardWidth();
    case LayoutAttribute::height:
        return b.standardHeight();
    case LayoutAttribute::centerX:
        return b.midX();
    case LayoutAttribute::centerY:
        return b.midY();
    }
    // Reached only for a value that is none of the listed enumerators.
    return 0.0;
}

void pin(AxisPins& horizontal, AxisPins& vertical, LayoutAttribute attribute, double value)
{
    switch (attribute)
    {
    case LayoutAttribute::left:
    case LayoutAttribute::leading:
        horizontal.low = value;
        break;
    case LayoutAttribute::right:
    case LayoutAttribute::trailing:
        horizontal.high = value;
        break;
    case LayoutAttribute::width:
        horizontal.size = value;
        break;
    case LayoutAttribute::centerX:
        horizontal.center = value;
        break;
    case LayoutAttribute::top:
        vertical.low = value;
        break;
    case LayoutAttribute::bottom:
        vertical.high = value;
        break;
    case LayoutAttribute::height:
        vertical.size = value;
        break;
    case LayoutAttribute::centerY:
        vertical.center = value;
        break;
    }
}

} // namespace

void View::applyConstraints()
{
    // Uses only this view's constraints that tie a child directly to this view. Constraints
    // between two children are ignored, and autoresizing children are skipped.
    for (const auto& child : subviews_)
    {
        if (child->translatesAutoresizingMask_)
        {
            continue;
        }
        AxisPins horizontal;
        AxisPins vertical;
        bool any = false;
        // Pins are optionals that are overwritten, so a later constraint on the same attribute
        // replaces an earlier one.
        for (const auto& constraint : constraints_)
        {
            const View* first = constraint->firstItem();
            const View* second = constraint->secondItem();
            if (first == child.get() && second == this)
            {
                // Form child.attr = super.attr + c, e.g. child.top = super.top + 8 with bounds y 0
                // pins vertical.low at 8.
                pin(horizontal, vertical, constraint->firstAttribute_,
                    superValue(bounds_, constraint->secondAttribute_) + constraint->constant_);
                any = true;
            }
            else if (first == this && second == child.get())
            {
                // Form super.attr = child.attr + c, solved for the child. E.g. super.bottom 400 =
                // child.bottom + 10 pins the child's bottom at 390.
                pin(horizontal, vertical, constraint->secondAttribute_,
                    superValue(bounds_, constraint->firstAttribute_) - constraint->constant_);
                any = true;
            }
        }
        if (!any)
        {
            continue;
        }
        Rect f = child->frame();
        horizontal.apply(f.x, f.width);
        vertical.apply(f.y, f.height);
        // setFrame is skipped when nothing moved, since it always damages the whole window.
        if (!(f == child->frame()))
        {
            child->setFrame(f);
        }
    }
}

// Display --------------------------------------------------------------------------------------------

void View::setNeedsDisplay()
{
    needsDisplay_ = true;
    if (window_ != nullptr)
    {
        // The damage is this view's whole bounds mapped into the topmost view's coordinates.
        window_->noteDamage(bounds_.applying(transformToRoot(this)));
    }
}

void View::setNeedsDisplayInRect(const Rect& rect)
{
    // A non-finite rectangle damages the whole view. Otherwise only the part inside the bounds
    // counts, and an empty part marks nothing.
    if (!rect.isFinite())
    {
        setNeedsDisplay();
        return;
    }
    const Rect part = rect.standardized().intersection(bounds_);
    if (part.isEmpty())
        return;
    needsDisplay_ = true;
    if (window_ != nullptr)
        window_->noteDamage(part.applying(transformToRoot(this)));
}

void View::markTreeNeedsDisplay()
{
    if (window_ != nullptr)
    {
        // No rectangle is passed: geometry, visibility and tree changes can move this view's
        // content and its subtree's.
        window_->noteDamage(std::nullopt);
    }
}

void View::draw(const Rect&) {}

void View::render(GraphicsContext& context)
{
    // A hidden view, or one with alpha 0, draws nothing, and neither does its subtree.
    if (hidden_ || !(alpha_ > 0.0))
    {
        return;
    }
    const std::shared_ptr<View> keep = weak_from_this().lock();
    // The depth is taken before any save, so the loop at the end pops every state this call
    // pushed.
    const std::size_t depth = context.stateDepth();
    context.saveGState();
    if (superview_ != nullptr)
    {
        // The topmost view's own placement is not applied; each other view maps its bounds into
        // its parent's coordinates.
        context.concat(transformToSuperview());
    }
    const bool layer = alpha_ < 1.0;
    if (layer)
    {
        // Partial alpha composites the view and its subtree once at alpha_, so overlapping
        // children do not show through each other.
        context.beginTransparencyLayer();
    }
    const std::size_t contentDepth = context.stateDepth();
    if (clipsToBounds_)
    {
        context.clipToRect(bounds_);
    }
    if (backgroundColor_)
    {
        context.fillRect(bounds_, *backgroundColor_);
    }
    {
        // The scope surrounds draw(), which TextField::draw reads back through
        // GraphicsContext::current().
        GraphicsContext::Scope scope(&context);
        context.saveGState();
        draw(bounds_);
        // A drawing that forgot to restore its states does not leak them to its siblings.
        while (context.stateDepth() > contentDepth)
        {
            context.restoreGState();
        }
    }
    // Reset after this view's own draw, so a request made inside draw() is cleared as well.
    needsDisplay_ = false;
    // A copy is walked so that a child changing the subview list during rendering cannot break the
    // loop.
    const std::vector<std::shared_ptr<View>> children = subviews_;
    for (const auto& child : children)
    {
        child->render(context);
    }
    if (layer)
    {
        // The layer ends after the children, so they are composited with this view's alpha.
        context.endTransparencyLayer(alpha_);
    }
    while (context.stateDepth() > depth)
    {
        context.restoreGState();
    }
}

// Touches and recognisers ----------------------------------------------------------------------------

void View::touchesBegan(const TouchSet& touches, const Event* event)
{
    // Unhandled touches pass up the superview chain until a view with no superview.
    if (superview_ != nullptr)
    {
        superview_->touchesBegan(touches, event);
    }
}

void View::touchesMoved(const TouchSet& touches, const Event* event)
{
    if (superview_ != nullptr)
    {
        superview_->touchesMoved(touches, event);
    }
}

void View::touchesEnded(const TouchSet& touches, const Event* event)
{
    if (superview_ != nullptr)
    {
        superview_->touchesEnded(touches, event);
    }
}

void View::touchesCancelled(const TouchSet& touches, const Event* event)
{
    if (superview_ != nullptr)
    {
        superview_->touchesCancelled(touches, event);
    }
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    // Adding a recognizer to its own view does nothing; otherwise it is taken from its previous
    // view, so it belongs to at most one view.
    if (!recognizer || recognizer->view_ == this)
    {
        return;
    }
    if (recognizer->view_ != nullptr)
    {
        recognizer->view_->removeGestureRecognizer(recognizer.get());
    }
    recognizer->view_ = this;
    recognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(GestureRecognizer* recognizer)
{
    const auto found = std::find_if(recognizers_.begin(), recognizers_.end(),
                                    [recognizer](const auto& r) { return r.get() == recognizer; });
    if (found == recognizers_.end())
    {
        return;
    }
    // The recognizer is held so that view_ is cleared on a live object even if this list had its
    // last reference.
    const std::shared_ptr<GestureRecognizer> keep = *found;
    recognizers_.erase(found);
    keep->view_ = nullptr;
}

} // namespace platform::ui
