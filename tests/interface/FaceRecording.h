#pragma once
// Runs a painter call under a recording context and hands back what it drew.

#include "platform/ui/RecordingContext.h"

#include <functional>
#include <vector>

namespace yoxtest
{

using Operation = platform::ui::RecordingContext::Operation;
using OpKind = Operation::Kind;

inline std::vector<Operation> record(const std::function<void()>& draw)
{
    platform::ui::RecordingContext ctx;
    {
        platform::ui::GraphicsContext::Scope scope(&ctx);
        draw();
    }
    return ctx.operations();
}

inline std::vector<Operation> only(const std::vector<Operation>& ops, OpKind kind)
{
    std::vector<Operation> result;
    for (const Operation& op : ops)
        if (op.kind == kind)
            result.push_back(op);
    return result;
}

} // namespace yoxtest
