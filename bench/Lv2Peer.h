#pragma once
// One hosted LV2 plug-in, treated as a black box: every port is connected (control inputs at their
// defaults until set, control outputs and extra audio outputs to scratch, atom ports to empty
// sequences), the first two audio inputs and outputs carry left and right, and further audio
// inputs (side-chain keys) are fed the same left and right signal. Main thread only.

#include "BlockRenderer.h"
#include "Lv2World.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace yoxbench
{

class Lv2Peer final : public BlockRenderer
{
public:
    // Instantiates `uri` at `sampleRate` for blocks of at most `maxBlock` frames (at most 4096).
    // When the plug-in is missing or fails, isValid() is false and error() says why.
    Lv2Peer(Lv2World& world, const std::string& uri, double sampleRate, std::uint32_t maxBlock);
    ~Lv2Peer() override;

    Lv2Peer(const Lv2Peer&) = delete;
    Lv2Peer& operator=(const Lv2Peer&) = delete;

    bool isValid() const { return instance_ != nullptr; }
    const std::string& error() const { return error_; }
    std::string failure() const override { return isValid() ? std::string() : error_; }

    // Sets the control input with this symbol; false when the plug-in has no such input.
    bool setControl(const std::string& symbol, float value);

    void activate();
    void deactivate();

    // Runs one block: reads `frames` samples of left and right, writes outLeft()/outRight().
    void render(const float* left, const float* right, std::uint32_t frames) override;

    const float* outLeft() const override { return outputs_[0].data(); }
    const float* outRight() const override { return outputs_[1].data(); }

private:
    struct AtomBuffer
    {
        alignas(8) std::uint8_t bytes[8192];
    };
    struct Port
    {
        enum class Kind
        {
            audioIn,
            audioOut,
            controlIn,
            controlOut,
            atomIn,
            atomOut,
            other,
        };
        Kind kind = Kind::other;
        std::string symbol;
        std::uint32_t index = 0;
        int audioOrdinal = 0; // position among the audio ports of its direction
    };

    void describePorts();
    void connectFixedPorts();
    void resetAtomOutputs();

    Lv2World& world_;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    std::string error_;
    bool active_ = false;
    std::uint32_t maxBlock_;
    std::int32_t blockLength_;        // nominal and largest block
    std::int32_t minBlockLength_ = 1; // the signal's last block may be shorter
    float sampleRateOption_;

    std::vector<Port> ports_;
    std::vector<float> controls_;             // one per port, used by control ports
    std::vector<std::vector<float>> outputs_; // left, right, then scratch for extra outputs
    std::vector<std::unique_ptr<AtomBuffer>> atoms_;
    std::vector<AtomBuffer*> atomOutputs_;
    std::vector<const Port*> audioInputs_;
    std::uint32_t chunkType_ = 0;

    std::vector<LV2_Options_Option> options_;
    LV2_Feature optionsFeature_{};
    LV2_Feature boundedBlockFeature_{};
    std::vector<const LV2_Feature*> features_;
};

} // namespace yoxbench
