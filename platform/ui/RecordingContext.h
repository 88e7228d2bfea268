#pragma once
// A drawing context that paints nothing and keeps every operation, each with the device transform
// and the device clip box in force when it ran, for tests that check geometry, colours and order
// exactly without rasterising. Text heights are measured by the same text engine as painting
// uses, so recorded text boxes are the painted ones.
//
// Main thread only.

#include "platform/ui/GraphicsContext.h"

#include <string>
#include <vector>

namespace platform::ui
{

class RecordingContext : public GraphicsContext
{
public:
    struct Operation
    {
        enum class Kind
        {
            save,
            restore,
            concat,
            clipRect,
            clipPath,
            setLineDash,
            fill,
            stroke,
            linearGradient,
            image,
            beginLayer,
            endLayer,
            text
        };
        Kind kind = Kind::save;
        AffineTransform transform; // user -> device after the operation (concat: the new one)
        std::optional<Rect> clip;  // device clip box after the operation; none = unclipped
        std::size_t depth = 0;     // saved states below the current one
        AffineTransform step;      // concat: the step that was applied
        Rect rect;                 // clipRect, image, text: the rectangle (user space)
        Path path;                 // fill, stroke, clipPath: the path as given (user space)
        Color color;               // fill, stroke, text
        LineDash dash;             // stroke (the effective dash), setLineDash
        std::vector<GradientStop> stops;
        Point start, end;   // linearGradient
        double alpha = 1.0; // endLayer
        std::string text;   // text
        Font font;          // text
        TextAlignment alignment = TextAlignment::left;

        // The path's (or rectangle's) box in device space: the box of the transformed points,
        // curve control points included (exact for rectangles, ovals and rounded rectangles
        // under scales and translations).
        Rect deviceBounds() const;

        bool operator==(const Operation&) const = default;
    };

    const std::vector<Operation>& operations() const { return operations_; }
    // Only the painting operations (fill, stroke, gradient, image, text), in order.
    std::vector<Operation> paintOperations() const;
    void clear() { operations_.clear(); }

protected:
    void doSave() override;
    void doRestore() override;
    void doConcat(const AffineTransform& step) override;
    void doClipToRect(const Rect& rect) override;
    void doClipToPath(const Path& path) override;
    void doSetLineDash(const LineDash& dash) override;
    void doFillPath(const Path& path, const Color& color) override;
    void doStrokePath(const Path& path, const Color& color, const LineDash& dash) override;
    void doDrawLinearGradient(std::span<const GradientStop> stops, Point start, Point end) override;
    void doDrawImage(const PixelBuffer& pixels, const Rect& rect) override;
    void doBeginTransparencyLayer() override;
    void doEndTransparencyLayer(double alpha) override;
    void doDrawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                    TextAlignment alignment) override;

private:
    Operation& record(Operation::Kind kind);

    std::vector<Operation> operations_;
};

} // namespace platform::ui
