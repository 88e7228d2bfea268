#pragma once
// The plug-in's parameter tree: the twelve parameters of the gate's parameter table in one group
// "kGlobalParameters" ("YOX Gate Global"), tied to the kernel through the adapter. Every value set
// on the tree goes to the kernel's slot and every value read from the tree comes from it, so the
// kernel is the one store of parameter values.
//
// Construction builds the tree, pushes each default into the kernel in address order (the kernel
// prints one line for each), then installs the tree's observer, provider and string callback. The
// tree clamps values to each parameter's range and refuses non-finite ones before they reach the
// adapter.
//
// Threads: constructed on the unit's control thread; the tree is then used from any thread but
// the render thread (its callbacks run on the thread that sets or reads a value).

#include "kernel/YOX_Gate_ExtensionDSPKernelAdapter.h"
#include "platform/audio/AUParameterGroup.h"
#include "platform/audio/AUParameterTree.h"

#include <memory>
#include <vector>

class YOX_Gate_Extension_Parameters
{
public:
    // Identifier and display name of the one group.
    static constexpr const char* kGroupIdentifier = "kGlobalParameters";
    static constexpr const char* kGroupName = "YOX Gate Global";

    // The callbacks keep the adapter alive; the adapter holds nothing of the tree.
    explicit YOX_Gate_Extension_Parameters(std::shared_ptr<YOX_Gate_ExtensionDSPKernelAdapter> kernelAdapter);
    YOX_Gate_Extension_Parameters(const YOX_Gate_Extension_Parameters&) = delete;
    YOX_Gate_Extension_Parameters& operator=(const YOX_Gate_Extension_Parameters&) = delete;

    // The tree (never replaced) and its one group.
    const std::shared_ptr<platform::AUParameterTree>& parameterTree() const { return parameterTree_; }
    const std::vector<std::shared_ptr<platform::AUParameterGroup>>& groups() const { return groups_; }

private:
    // The twelve parameters at their defaults, their group and the tree (no callbacks yet).
    void createParameters();

    std::shared_ptr<platform::AUParameterTree> parameterTree_;
    std::vector<std::shared_ptr<platform::AUParameterGroup>> groups_;
};
