/*
 * Implements a drawing context that paints nothing and appends each call to `operations_`. Every
 * `do...` override goes through `record`, which stamps the entry with the base context's current
 * transform, clip box and state depth. The override then fills in the fields of its kind.
 * `paintOperations` and `Operation::deviceBounds` read the list back for tests, and `clear`
 * empties it between checks.
 */
#include "platform/ui/RecordingContext.h"

namespace platform::ui
{

Rect RecordingContext::Operation::deviceBounds() const
{
    switch (kind)
    {
    case Kind::fill:
    case Kind::stroke:
    case Kind::clipPath:
        // Path kinds box their path's points, control points included, then map that box into
        // device space.
        return path.bounds().applying(transform);
    default:
        // Every other kind uses `rect`, which only clipRect, image and text fill in.
        return rect.applying(transform);
    }
}

std::vector<RecordingContext::Operation> RecordingContext::paintOperations() const
{
    std::vector<Operation> result;
    for (const Operation& op : operations_)
    {
        // Save/restore, concat, clips, dash changes and layer brackets are skipped, so only what
        // puts paint on the device remains.
        switch (op.kind)
        {
        case Operation::Kind::fill:
        case Operation::Kind::stroke:
        case Operation::Kind::linearGradient:
        case Operation::Kind::image:
        case Operation::Kind::text:
            result.push_back(op);
            break;
        default:
            break;
        }
    }
    return result;
}

RecordingContext::Operation& RecordingContext::record(Operation::Kind kind)
{
    // The returned reference points into `operations_` and is valid only until the next append, so
    // each caller fills its fields at once.
    Operation& op = operations_.emplace_back();
    op.kind = kind;
    op.transform = currentTransform();
    op.clip = clipBoundingBox();
    // `depth` lets a test tell which save/restore level an operation ran in.
    op.depth = stateDepth();
    return op;
}

void RecordingContext::doSave()
{
    record(Operation::Kind::save);
}

void RecordingContext::doRestore()
{
    record(Operation::Kind::restore);
}

void RecordingContext::doConcat(const AffineTransform& step)
{
    record(Operation::Kind::concat).step = step;
}

void RecordingContext::doClipToRect(const Rect& rect)
{
    record(Operation::Kind::clipRect).rect = rect;
}

void RecordingContext::doClipToPath(const Path& path)
{
    record(Operation::Kind::clipPath).path = path;
}

void RecordingContext::doSetLineDash(const LineDash& dash)
{
    record(Operation::Kind::setLineDash).dash = dash;
}

void RecordingContext::doFillPath(const Path& path, const Color& color)
{
    Operation& op = record(Operation::Kind::fill);
    op.path = path;
    op.color = color;
}

void RecordingContext::doStrokePath(const Path& path, const Color& color, const LineDash& dash)
{
    Operation& op = record(Operation::Kind::stroke);
    op.path = path;
    op.color = color;
    op.dash = dash;
}

void RecordingContext::doDrawLinearGradient(std::span<const GradientStop> stops, Point start, Point end)
{
    Operation& op = record(Operation::Kind::linearGradient);
    // The span may not outlive the call, so the stops are copied.
    op.stops.assign(stops.begin(), stops.end());
    op.start = start;
    op.end = end;
}

void RecordingContext::doDrawImage(const PixelBuffer&, const Rect& rect)
{
    // Only the destination rectangle is kept; the pixels themselves are not recorded.
    record(Operation::Kind::image).rect = rect;
}

void RecordingContext::doBeginTransparencyLayer()
{
    record(Operation::Kind::beginLayer);
}

void RecordingContext::doEndTransparencyLayer(double alpha)
{
    record(Operation::Kind::endLayer).alpha = alpha;
}

void RecordingContext::doDrawText(std::string_view text, const Rect& rect, const Font& font,
                                  const Color& color, TextAlignment alignment)
{
    Operation& op = record(Operation::Kind::text);
    // The view is copied into an owned string because the caller's text may not outlive the call.
    op.text = std::string(text);
    op.rect = rect;
    op.font = font;
    op.color = color;
    op.alignment = alignment;
}

} // namespace platform::ui
