/*
 * Checks the parameter tree. createParameter keeps every attribute it is given, and setValue
 * clamps values into the range. Groups and the tree hold children, report parents and list
 * parameters depth first, and parameterWithAddress searches in that order. Implementor callbacks
 * set on a node serve the parameters below it, and the nearest node's callback wins. Token
 * observers hear each set below their node except the one whose token originated it, and they can
 * be removed, even from inside their own call. Further tests cover four-character codes and
 * description matching, presets, and the error type's text.
 */
#include "platform/audio/AUAudioUnitPreset.h"
#include "platform/audio/AUParameterTree.h"
#include "platform/audio/AudioComponentDescription.h"
#include "platform/audio/AudioUnitError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace platform;

namespace
{

constexpr AudioUnitParameterOptions kReadWrite =
    kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;

// Builds a readable and writable generic parameter with no unit name, value strings or dependents.
// Its display name is the identifier plus " name".
std::shared_ptr<AUParameter> makeParameter(const std::string& identifier, AUParameterAddress address,
                                           AUValue min = 0.0f, AUValue max = 1.0f)
{
    return AUParameterTree::createParameter(identifier, identifier + " name", address, min, max,
                                            AudioUnitParameterUnit::generic, std::nullopt, kReadWrite,
                                            std::nullopt, std::nullopt);
}

// tree
//   a (0)
//   outer
//     b (1)
//     inner
//       c (2)
//     d (3)
//   e (4)
struct NestedTree
{
    // Addresses follow the depth-first order, so the allParameters order matches address order, 0
    // to 4.
    std::shared_ptr<AUParameter> a = makeParameter("a", 0), b = makeParameter("b", 1),
                                 c = makeParameter("c", 2), d = makeParameter("d", 3),
                                 e = makeParameter("e", 4);
    std::shared_ptr<AUParameterGroup> inner = AUParameterTree::createGroup("inner", "Inner", {c});
    std::shared_ptr<AUParameterGroup> outer = AUParameterTree::createGroup("outer", "Outer", {b, inner, d});
    std::shared_ptr<AUParameterTree> tree = AUParameterTree::createTree({a, outer, e});
};

// Turns parameters into identifiers so that order can be compared as strings.
std::vector<std::string> identifiers(const std::vector<std::shared_ptr<AUParameter>>& parameters)
{
    std::vector<std::string> names;
    for (const auto& parameter : parameters)
        names.push_back(parameter->identifier());
    return names;
}

} // namespace

TEST(AUParameterTree, ParameterKeepsEveryAttributeItWasCreatedWith)
{
    const auto parameter = AUParameterTree::createParameter(
        "kMode", "Mode", 6, 0.0f, 3.0f, AudioUnitParameterUnit::indexed, std::string("steps"), kReadWrite,
        std::vector<std::string>{"Stereo", "Linked", "Mid/Side", "M/S Linked"},
        std::vector<AUParameterAddress>{7});
    EXPECT_EQ(parameter->identifier(), "kMode");
    EXPECT_EQ(parameter->displayName(), "Mode");
    EXPECT_EQ(parameter->address(), 6u);
    EXPECT_EQ(parameter->minValue(), 0.0f);
    EXPECT_EQ(parameter->maxValue(), 3.0f);
    EXPECT_EQ(parameter->unit(), AudioUnitParameterUnit::indexed);
    EXPECT_EQ(static_cast<uint32_t>(parameter->unit()), 1u);
    EXPECT_EQ(parameter->unitName(), "steps");
    EXPECT_EQ(parameter->flags(), 0xC0000000u);
    ASSERT_TRUE(parameter->valueStrings());
    EXPECT_EQ(parameter->valueStrings()->size(), 4u);
    EXPECT_EQ(parameter->dependentParameters(), std::vector<AUParameterAddress>{7});
    // The range 0 to 3 contains 0, so the start value is 0 and its string is the first value
    // string. Passing a value names that value instead, so 2 gives "Mid/Side". valueFromString
    // maps a string back to its index, so "M/S Linked" gives 3.
    EXPECT_EQ(parameter->value(), 0.0f);
    EXPECT_EQ(parameter->stringFromValue(), "Stereo");
    const AUValue two = 2.0f;
    EXPECT_EQ(parameter->stringFromValue(&two), "Mid/Side");
    EXPECT_EQ(parameter->valueFromString("M/S Linked"), 3.0f);

    const auto plain = makeParameter("plain", 9, -40.0f, 40.0f);
    EXPECT_FALSE(plain->unitName());
    EXPECT_FALSE(plain->valueStrings());
    EXPECT_FALSE(plain->dependentParameters());
    EXPECT_EQ(plain->value(), 0.0f) << "0 lies in the range";
    // The start value of 0 is clamped into a range that lies above it: 0.001 to 0.03 gives 0.001.
    EXPECT_EQ(makeParameter("above", 10, 0.001f, 0.03f)->value(), 0.001f) << "0 is clamped into the range";
    EXPECT_EQ(plain->valueFromString("12.5"), 12.5f);
    // Without value strings, valueFromString parses a number and gives an empty result for text
    // that is not one.
    EXPECT_FALSE(plain->valueFromString("loud"));
}

TEST(AUParameterTree, AnAddressOnlyParameterKeepsItsAddressAndAcceptsAnyFiniteValue)
{
    // A parameter built from an address alone stores 1e30 as given, and only a non-finite value is
    // refused.
    AUParameter parameter(11);
    EXPECT_EQ(parameter.address(), 11u);
    EXPECT_TRUE(parameter.setValue(1.0e30f));
    EXPECT_EQ(parameter.value(), 1.0e30f);
    EXPECT_FALSE(parameter.setValue(std::numeric_limits<AUValue>::infinity()));
}

TEST(AUParameterTree, NodesKnowTheirChildrenAndAllParametersComeDepthFirstInDeclaredOrder)
{
    NestedTree t;
    ASSERT_EQ(t.tree->children().size(), 3u);
    EXPECT_EQ(t.tree->children()[1], t.outer);
    EXPECT_EQ(t.outer->identifier(), "outer");
    EXPECT_EQ(t.outer->displayName(), "Outer");
    EXPECT_EQ(t.outer->children().size(), 3u);
    EXPECT_EQ(identifiers(t.tree->allParameters()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(identifiers(t.outer->allParameters()), (std::vector<std::string>{"b", "c", "d"}));
    // parentNode follows the hierarchy upward, and the tree itself has no parent.
    EXPECT_EQ(t.c->parentNode(), t.inner);
    EXPECT_EQ(t.inner->parentNode(), t.outer);
    EXPECT_EQ(t.tree->parentNode(), nullptr);
    EXPECT_TRUE(AUParameterTree::createTree({})->allParameters().empty());
}

TEST(AUParameterTree, ParameterWithAddressFindsNestedParametersAndNothingElse)
{
    NestedTree t;
    EXPECT_EQ(t.tree->parameterWithAddress(0), t.a);
    EXPECT_EQ(t.tree->parameterWithAddress(2), t.c);
    EXPECT_EQ(t.tree->parameterWithAddress(4), t.e);
    // An address that no parameter holds gives null.
    EXPECT_EQ(t.tree->parameterWithAddress(5), nullptr);

    // Two parameters with one address: the first depth first wins.
    const auto first = makeParameter("first", 7);
    const auto second = makeParameter("second", 7);
    const auto tree = AUParameterTree::createTree({AUParameterTree::createGroup("g", "G", {first}), second});
    EXPECT_EQ(tree->parameterWithAddress(7), first);
}

TEST(AUParameterTree, SetValueClampsToTheRangeAndRefusesNonFiniteValues)
{
    const auto parameter = makeParameter("p", 0, -40.0f, 40.0f);
    int observed = 0;
    parameter->setImplementorValueObserver([&](const AUParameter&, AUValue) { ++observed; });
    struct Case
    {
        AUValue set;
        bool accepted;
        AUValue after;
    };
    // With the range -40 to 40, values beyond a bound, the largest float among them, are clamped
    // to that bound and still accepted. NaN and both infinities are refused and leave the last
    // value, 5.
    const Case cases[] = {
        {12.0f, true, 12.0f},
        {40.0f, true, 40.0f},
        {41.0f, true, 40.0f},
        {-40.0f, true, -40.0f},
        {-100.0f, true, -40.0f},
        {std::numeric_limits<AUValue>::max(), true, 40.0f},
        {5.0f, true, 5.0f},
        {std::numeric_limits<AUValue>::quiet_NaN(), false, 5.0f},
        {std::numeric_limits<AUValue>::infinity(), false, 5.0f},
        {-std::numeric_limits<AUValue>::infinity(), false, 5.0f},
    };
    int accepted = 0;
    for (const Case& c : cases)
    {
        EXPECT_EQ(parameter->setValue(c.set), c.accepted) << c.set;
        EXPECT_EQ(parameter->value(), c.after) << c.set;
        accepted += c.accepted;
    }
    EXPECT_EQ(observed, accepted) << "a refused value reaches no observer";
}

TEST(AUParameterTree, ImplementorCallbacksOfTheTreeServeEveryParameterAndTheNearestOneWins)
{
    NestedTree t;
    std::vector<std::pair<AUParameterAddress, AUValue>> written;
    AUValue kernel[5] = {0.5f, 0.25f, 0.125f, 0.0625f, 1.0f};
    // The observer records each address and written value. The provider reads kernel by address,
    // so value() follows kernel changes without any set.
    t.tree->setImplementorValueObserver([&](const AUParameter& p, AUValue v)
                                        { written.emplace_back(p.address(), v); });
    t.tree->setImplementorValueProvider([&](const AUParameter& p) { return kernel[p.address()]; });
    t.tree->setImplementorStringFromValueCallback(
        [](const AUParameter& p, const AUValue* v)
        { return p.identifier() + "=" + std::to_string(v ? *v : p.value()); });

    EXPECT_EQ(t.c->value(), 0.125f) << "reads go through the provider";
    kernel[2] = 0.75f;
    EXPECT_EQ(t.c->value(), 0.75f);
    // 2.0 is clamped to the 0 to 1 range before the observer sees it, so it receives 1.0. Reads
    // still go through the provider, which returns the kernel's 0.75.
    EXPECT_TRUE(t.c->setValue(2.0f));
    EXPECT_EQ(written, (std::vector<std::pair<AUParameterAddress, AUValue>>{{2, 1.0f}}))
        << "clamped before writing";
    EXPECT_EQ(t.c->stringFromValue(), "c=0.750000");

    int groupObserved = 0;
    // The inner group's observer takes over for c: after this, setting c reaches only the group's
    // observer, while setting b still reaches the tree's. That is why written grows by one, with
    // address 1.
    t.inner->setImplementorValueObserver([&](const AUParameter&, AUValue) { ++groupObserved; });
    t.c->setValue(0.5f);
    t.b->setValue(0.5f);
    EXPECT_EQ(groupObserved, 1) << "the inner group's observer serves only its own parameter";
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(written.back().first, 1u);

    // An empty provider makes value() fall back to the stored value, 0.5 from the last set.
    t.tree->setImplementorValueProvider({});
    EXPECT_EQ(t.b->value(), 0.5f) << "without a provider the stored value is read";
}

TEST(AUParameterTree, TokenObserversHearSetsBelowThemExceptTheOriginatorsAndStopWhenRemoved)
{
    NestedTree t;
    std::vector<std::string> heard;
    // Each observer records its name, the address and the value × 10 as an integer; for example,
    // 0.5 on address 2 gives "c:2=5".
    const auto listen = [&](const std::string& who)
    {
        return [&heard, who](AUParameterAddress address, AUValue value)
        {
            heard.push_back(who + ":" + std::to_string(address) + "=" +
                            std::to_string(static_cast<int>(value * 10)));
        };
    };
    // Tokens differ between nodes. An empty observer gets kAUParameterObserverTokenNone and is not
    // registered.
    const AUParameterObserverToken onTree = t.tree->tokenByAddingParameterObserver(listen("tree"));
    const AUParameterObserverToken onOuter = t.outer->tokenByAddingParameterObserver(listen("outer"));
    const AUParameterObserverToken onC = t.c->tokenByAddingParameterObserver(listen("c"));
    EXPECT_NE(onTree, kAUParameterObserverTokenNone);
    EXPECT_NE(onTree, onOuter);
    EXPECT_EQ(t.tree->tokenByAddingParameterObserver({}), kAUParameterObserverTokenNone);

    t.c->setValue(0.5f);
    // Observers are told from the parameter outward: c, then outer, then tree.
    EXPECT_EQ(heard, (std::vector<std::string>{"c:2=5", "outer:2=5", "tree:2=5"}));
    heard.clear();
    // Passing onTree as the originator skips the tree's observer. a sits directly under the tree,
    // so nothing else hears it. d sits under outer, so only outer hears.
    t.a->setValue(0.3f, onTree);
    EXPECT_TRUE(heard.empty()) << "the originator is not told its own change";
    t.d->setValue(0.2f, onTree);
    EXPECT_EQ(heard, (std::vector<std::string>{"outer:3=2"}));

    heard.clear();
    // A token is removed only by the node that issued it. The None token and a repeated removal
    // are ignored.
    t.outer->removeParameterObserver(onTree); // another node's token: ignored
    t.tree->removeParameterObserver(onOuter);
    t.tree->removeParameterObserver(kAUParameterObserverTokenNone);
    t.outer->removeParameterObserver(onOuter);
    t.c->removeParameterObserver(onC);
    t.c->setValue(0.1f);
    EXPECT_EQ(heard, (std::vector<std::string>{"tree:2=1"}));
    t.tree->removeParameterObserver(onTree);
    t.tree->removeParameterObserver(onTree);
    heard.clear();
    t.c->setValue(0.4f);
    EXPECT_TRUE(heard.empty());
}

TEST(AUParameterTree, AnObserverMayRemoveItselfWhileItRuns)
{
    NestedTree t;
    int calls = 0;
    AUParameterObserverToken token = kAUParameterObserverTokenNone;
    token = t.tree->tokenByAddingParameterObserver(
        [&](AUParameterAddress, AUValue)
        {
            ++calls;
            // The observer removes its own token during notification, so the second set reaches no
            // observer and calls stays 1.
            t.tree->removeParameterObserver(token);
        });
    t.a->setValue(0.5f);
    t.a->setValue(0.6f);
    EXPECT_EQ(calls, 1);
}

TEST(AUParameterTree, ATreeIsFreedWithItsLastOwnerThoughItsParametersPointBackAtIt)
{
    std::weak_ptr<AUParameterTree> weakTree;
    std::weak_ptr<AUParameterGroup> weakGroup;
    std::shared_ptr<AUParameter> kept;
    {
        NestedTree t;
        weakTree = t.tree;
        weakGroup = t.inner;
        // Holding a parameter does not keep its tree or groups alive. Once they are freed,
        // parentNode is null and setValue still works.
        kept = t.c;
    }
    EXPECT_TRUE(weakTree.expired());
    EXPECT_TRUE(weakGroup.expired());
    EXPECT_EQ(kept->parentNode(), nullptr);
    EXPECT_TRUE(kept->setValue(0.5f)) << "a parameter outlives its tree";
}

TEST(AudioComponentDescription, FourCharCodesAndMatchingWithWildcardsAndTheFlagsMask)
{
    // fourcc puts the first character in the highest byte, so 'a' (0x61) leads 0x61756D66.
    EXPECT_EQ(fourcc("aumf"), 0x61756D66u);
    EXPECT_EQ(fourcc("QVRX"), 0x51565258u);
    EXPECT_EQ(fourCharCodeText(fourcc("lmtr")), "lmtr");
    // Printable bytes print as characters and other bytes as \xNN escapes: 0x61000A7F gives a,
    // \x00, \x0A, \x7F.
    EXPECT_EQ(fourCharCodeText(0x61000A7Fu), "a\\x00\\x0A\\x7F");

    const AudioComponentDescription gate{fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 2, 0};
    struct Case
    {
        AudioComponentDescription query;
        bool matches;
    };
    // A zero type, subtype or manufacturer in the query acts as a wildcard. The query's mask
    // selects the flag bits that must match between query and gate. For example, mask 1 with flags
    // 7 asks for bit 0, which the gate's flags of 2 do not have.
    const Case cases[] = {
        {{fourcc("aumf"), fourcc("wmb7"), fourcc("QVRX"), 2, 0}, true},
        {{0, 0, 0, 0, 0}, true},
        {{fourcc("aumf"), 0, 0, 0, 0}, true},
        {{0, fourcc("wmb7"), fourcc("QVRX"), 0, 0}, true},
        {{fourcc("aufx"), 0, 0, 0, 0}, false},
        {{0, fourcc("lmtr"), 0, 0, 0}, false},
        {{0, 0, fourcc("appl"), 0, 0}, false},
        {{0, 0, 0, 0, 2}, false}, // flags must be 0 where the mask looks
        {{0, 0, 0, 2, 2}, true},
        {{0, 0, 0, 7, 1}, false},
        {{0, 0, 0, 5, 0}, true}, // no mask: flags ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.query.matches(gate), c.matches) << c.query.description();
    // The description prints each code as a decimal integer, not as text.
    EXPECT_EQ(gate.description(),
              "AudioComponentDescription(componentType: 1635085670, componentSubType: 2003657271, "
              "componentManufacturer: 1364611672, componentFlags: 2, componentFlagsMask: 0)");
}

TEST(AUAudioUnitPreset, KeepsWhatIsAssigned)
{
    const auto preset = AUAudioUnitPreset::make(3, "Tight Drums");
    EXPECT_EQ(preset->number(), 3);
    EXPECT_EQ(preset->name(), "Tight Drums");
    // The number may be negative, and the description quotes the name.
    preset->setNumber(-1);
    preset->setName("Mine");
    EXPECT_EQ(preset->description(), "AUAudioUnitPreset(number: -1, name: \"Mine\")");
}

TEST(AudioUnitError, DescribesItselfInTheStatusCodeDomain)
{
    const AudioUnitError withMessage{kAudioUnitErr_FormatNotSupported, "format not supported"};
    EXPECT_EQ(withMessage.domain, NSOSStatusErrorDomain);
    // A non-empty message is returned as the localized description. An empty one gives a generic
    // sentence naming the domain and code, and debugDescription wraps that sentence with the
    // domain and code.
    EXPECT_EQ(withMessage.localizedDescription(), "format not supported");
    const AudioUnitError bare{kAudioUnitErr_PresetFileMissing, ""};
    EXPECT_EQ(bare.localizedDescription(),
              "The operation couldn't be completed. (NSOSStatusErrorDomain error -66742.)");
    EXPECT_EQ(bare.debugDescription(),
              "Error Domain=NSOSStatusErrorDomain Code=-66742 \"The operation couldn't be "
              "completed. (NSOSStatusErrorDomain error -66742.)\"");
}
