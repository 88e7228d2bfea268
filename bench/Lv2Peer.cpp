/*
 * Hosts one LV2 plug-in through lilv. The constructor finds it, builds the options and features
 * handed over at instantiation, classifies every port and connects all of them except the audio
 * inputs once. Each render reconnects the audio inputs to the caller's channels, restores the atom
 * output capacities and runs the instance. Construction stops at the first failure with error_ set
 * and instance_ null, which makes render, activate, deactivate and the destructor do nothing.
 */
#include "Lv2Peer.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace yoxbench
{

namespace
{

constexpr std::uint32_t kLargestBlock = 4096;

bool portIs(const LilvPlugin* plugin, const LilvPort* port, LilvNode* cls)
{
    return lilv_port_is_a(plugin, port, cls);
}

} // namespace

// maxBlock is clamped to 1..4096, so 0 becomes 1 and 8192 becomes 4096. Two zeroed outputs exist
// from the start, so outLeft and outRight are readable even when the plug-in is missing.
Lv2Peer::Lv2Peer(Lv2World& world, const std::string& uri, double sampleRate, std::uint32_t maxBlock)
    : world_(world), maxBlock_(std::min(std::max(maxBlock, 1u), kLargestBlock)),
      blockLength_(static_cast<std::int32_t>(maxBlock_)), sampleRateOption_(static_cast<float>(sampleRate)),
      outputs_(2, std::vector<float>(kLargestBlock, 0.0f))
{
    plugin_ = world_.findPlugin(uri);
    if (plugin_ == nullptr)
    {
        error_ = "not installed";
        return;
    }

    const LV2_URID atomInt = world_.map(LV2_ATOM__Int);
    const LV2_URID atomFloat = world_.map(LV2_ATOM__Float);
    // Each option points at a member, so the maximum and nominal lengths both read blockLength_.
    // These pointers stay valid because the class cannot be copied. The all-zero entry ends the
    // list.
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, world_.map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), atomInt,
         &minBlockLength_},
        {LV2_OPTIONS_INSTANCE, 0, world_.map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), atomInt,
         &blockLength_},
        {LV2_OPTIONS_INSTANCE, 0, world_.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t), atomInt,
         &blockLength_},
        {LV2_OPTIONS_INSTANCE, 0, world_.map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat,
         &sampleRateOption_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    optionsFeature_ = {LV2_OPTIONS__options, options_.data()};
    boundedBlockFeature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    // The feature array ends with nullptr, as lilv_plugin_instantiate expects.
    features_ = {world_.mapFeature(), world_.unmapFeature(), &optionsFeature_, &boundedBlockFeature_,
                 nullptr};

    instance_ = lilv_plugin_instantiate(plugin_, sampleRate, features_.data());
    if (instance_ == nullptr)
    {
        error_ = "failed to instantiate";
        return;
    }
    // Port description must come first: connecting uses ports_, controls_ and the output buffers
    // it sizes.
    describePorts();
    connectFixedPorts();
}

Lv2Peer::~Lv2Peer()
{
    // An instance that is still active is deactivated before it is freed.
    if (instance_ == nullptr)
        return;
    deactivate();
    lilv_instance_free(instance_);
}

void Lv2Peer::describePorts()
{
    LilvWorld* w = world_.world();
    LilvNode* audio = lilv_new_uri(w, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(w, LV2_CORE__ControlPort);
    LilvNode* atom = lilv_new_uri(w, LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri(w, LV2_CORE__InputPort);

    const std::uint32_t count = lilv_plugin_get_num_ports(plugin_);
    // NAN marks ports without a declared default or minimum, so the fallback below can detect
    // them.
    std::vector<float> defaults(count, NAN);
    std::vector<float> minimums(count, NAN);
    lilv_plugin_get_port_ranges_float(plugin_, minimums.data(), nullptr, defaults.data());
    controls_.assign(count, 0.0f);
    ports_.resize(count);

    int audioIns = 0;
    int audioOuts = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        Port& p = ports_[i];
        p.index = i;
        p.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        const bool isInput = portIs(plugin_, port, input);
        if (portIs(plugin_, port, audio))
        {
            p.kind = isInput ? Port::Kind::audioIn : Port::Kind::audioOut;
            // Ordinals count per direction: ports in, in, out, out, in give the inputs 0, 1, 2 and
            // the outputs 0, 1.
            p.audioOrdinal = isInput ? audioIns++ : audioOuts++;
        }
        else if (portIs(plugin_, port, control))
        {
            p.kind = isInput ? Port::Kind::controlIn : Port::Kind::controlOut;
            // The value is the default, else the minimum, else 0.
            controls_[i] =
                !std::isnan(defaults[i]) ? defaults[i] : (!std::isnan(minimums[i]) ? minimums[i] : 0.0f);
        }
        else if (portIs(plugin_, port, atom))
        {
            p.kind = isInput ? Port::Kind::atomIn : Port::Kind::atomOut;
        }
    }
    // Pointers into ports_ are taken only after its final resize, and ports_ is never resized
    // again.
    for (const Port& p : ports_)
        if (p.kind == Port::Kind::audioIn)
            audioInputs_.push_back(&p);
    chunkType_ = world_.map(LV2_ATOM__Chunk);
    // At least two buffers, plus scratch for any extra outputs. This reallocation must precede
    // connectFixedPorts, which takes their data pointers.
    outputs_.assign(static_cast<std::size_t>(std::max(audioOuts, 2)),
                    std::vector<float>(kLargestBlock, 0.0f));

    lilv_node_free(input);
    lilv_node_free(atom);
    lilv_node_free(control);
    lilv_node_free(audio);
}

void Lv2Peer::connectFixedPorts()
{
    const LV2_URID sequence = world_.map(LV2_ATOM__Sequence);
    for (const Port& p : ports_)
    {
        switch (p.kind)
        {
        case Port::Kind::controlIn:
        case Port::Kind::controlOut:
            // Control outputs get their own slot too, so the plug-in always has somewhere to
            // write.
            lilv_instance_connect_port(instance_, p.index, &controls_[p.index]);
            break;
        case Port::Kind::audioOut:
            lilv_instance_connect_port(instance_, p.index,
                                       outputs_[static_cast<std::size_t>(p.audioOrdinal)].data());
            break;
        case Port::Kind::atomIn:
        case Port::Kind::atomOut:
        {
            // Each buffer is heap-allocated on its own, so its address survives atoms_ growing.
            atoms_.push_back(std::make_unique<AtomBuffer>());
            AtomBuffer* buffer = atoms_.back().get();
            std::memset(buffer->bytes, 0, sizeof buffer->bytes);
            if (p.kind == Port::Kind::atomIn)
            {
                // An input sequence whose size covers only the body holds no events.
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer->bytes);
                seq->atom.type = sequence;
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            }
            else
            {
                atomOutputs_.push_back(buffer);
            }
            lilv_instance_connect_port(instance_, p.index, buffer->bytes);
            break;
        }
        case Port::Kind::audioIn: // connected on every run
        case Port::Kind::other:
            break;
        }
    }
    resetAtomOutputs();
}

void Lv2Peer::resetAtomOutputs()
{
    for (AtomBuffer* buffer : atomOutputs_)
    {
        auto* atom = reinterpret_cast<LV2_Atom*>(buffer->bytes);
        atom->type = chunkType_;
        // Output atoms announce their free space as a Chunk of the buffer less its header: 8192 -
        // 8 = 8184 bytes. Render repeats this before every run, because a plug-in overwrites the
        // header with what it wrote.
        atom->size = sizeof buffer->bytes - sizeof(LV2_Atom);
    }
}

bool Lv2Peer::setControl(const std::string& symbol, float value)
{
    for (const Port& p : ports_)
    {
        // Only control inputs match, and the first port with the symbol wins. The new value is
        // read at the next run through the connected slot.
        if (p.kind == Port::Kind::controlIn && p.symbol == symbol)
        {
            controls_[p.index] = value;
            return true;
        }
    }
    return false;
}

void Lv2Peer::activate()
{
    // Repeated calls do nothing until deactivate runs.
    if (instance_ != nullptr && !active_)
    {
        lilv_instance_activate(instance_);
        active_ = true;
    }
}

void Lv2Peer::deactivate()
{
    if (instance_ != nullptr && active_)
    {
        lilv_instance_deactivate(instance_);
        active_ = false;
    }
}

void Lv2Peer::render(const float* left, const float* right, std::uint32_t frames)
{
    if (instance_ == nullptr)
        return;
    // A request over the bound is cut: 512 frames with maxBlock 256 renders only 256.
    frames = std::min(frames, maxBlock_);
    // Side-chain inputs get the same signal: the peers key themselves, as ours does.
    for (const Port* p : audioInputs_)
        lilv_instance_connect_port(instance_, p->index,
                                   const_cast<float*>(p->audioOrdinal % 2 == 0 ? left : right));
    resetAtomOutputs();
    lilv_instance_run(instance_, frames);
}

} // namespace yoxbench
