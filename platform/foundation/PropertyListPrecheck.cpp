/*
 * Screens property-list bytes in two passes that never build values. The XML pass scans each '<'
 * once and keeps a depth that dict and array openings raise and closings lower. It refuses a zero
 * byte or any depth past PlistValue::kMaximumDepth. The binary pass checks the trailer, then walks
 * from the top object with an explicit stack of frames. It memoises each finished object's cost in
 * values, payload bytes and depth, so a shared object is walked once and its cost reused wherever
 * it is referred to again. budgetFor gives the limits those sums are held to.
 */
#include "platform/foundation/PropertyListPrecheck.h"

#include "platform/foundation/PlistValue.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

namespace
{

// Room for sharing beyond what the input could hold outright: 2^20 extra values and 64 MiB of
// extra payload bytes.
constexpr uint64_t kSharedNodesMargin = uint64_t{1} << 20;
constexpr uint64_t kSharedPayloadMargin = uint64_t{64} << 20;
// The trailer is the last 32 bytes and the header the first 8, so no object or offset table may
// start below offset 8.
constexpr std::size_t kTrailerSize = 32;
constexpr std::size_t kHeaderSize = 8; // "bplist00"

Error corrupt(const std::string& why)
{
    return Error{"The data is not a valid property list: " + why, 0};
}

Error tooDeep()
{
    return corrupt("containers nest deeper than " + std::to_string(PlistValue::kMaximumDepth) + " levels");
}

// ---- XML --------------------------------------------------------------------------------------

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix)
{
    return text.substr(at, prefix.size()) == prefix;
}

// The position just after the first `end` at or after `from`; npos when there is none.
std::size_t skipPast(std::string_view text, std::size_t from, std::string_view end)
{
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? found : found + end.size();
}

// The end of a construct that is not an element (comment, CDATA, processing instruction, document
// type) starting at `at`; 0 when `at` starts an element or a closing tag.
std::size_t specialEnd(std::string_view text, std::size_t at)
{
    if (startsWith(text, at, "<!--"))
    {
        return skipPast(text, at + 4, "-->");
    }
    if (startsWith(text, at, "<![CDATA["))
    {
        return skipPast(text, at + 9, "]]>");
    }
    if (startsWith(text, at, "<?"))
    {
        return skipPast(text, at + 2, "?>");
    }
    if (startsWith(text, at, "<!"))
    {
        // A document type with an internal subset ('[' before the first '>') is skipped to "]>",
        // since the subset may hold '>' of its own; without one it ends at the first '>'. An
        // unterminated construct yields npos.
        const std::size_t close = text.find('>', at);
        const std::size_t subset = text.find('[', at);
        return subset < close ? skipPast(text, subset, "]>") : skipPast(text, at, ">");
    }
    return 0;
}

bool isContainerName(std::string_view name)
{
    // Or-ing 0x20 lowers ASCII capitals, so "DICT" and "Array" match as well as "dict".
    auto equalsIgnoringCase = [&](std::string_view word)
    {
        return name.size() == word.size() && std::equal(name.begin(), name.end(), word.begin(),
                                                        [](char a, char b) { return (a | 0x20) == b; });
    };
    return equalsIgnoringCase("dict") || equalsIgnoringCase("array");
}

// Counts the opening container tags in [from, to) (text that the parser skips, where only the
// openings count: counting more never lets depth hide).
std::size_t openingsIn(std::string_view text, std::size_t from, std::size_t to)
{
    std::size_t openings = 0;
    // A closing tag's name starts at '/', which ends the name at once, so closings never count
    // here; a name running past `to` is cut there.
    for (std::size_t at = text.find('<', from); at < to; at = text.find('<', at + 1))
    {
        const std::size_t nameEnd = text.find_first_of(" \t\r\n/>", at + 1);
        if (isContainerName(text.substr(at + 1, std::min(nameEnd, to) - at - 1)))
        {
            ++openings;
        }
    }
    return openings;
}

} // namespace

PropertyListPrecheck::Budget PropertyListPrecheck::budgetFor(std::size_t inputBytes)
{
    // Below 2^32, so that the walk's 32-bit sums, saturated, still exceed it.
    constexpr uint64_t kCeiling = std::numeric_limits<uint32_t>::max() - 1;
    // Example: 1000 input bytes give 1,049,576 values and 67,109,864 payload bytes; very large
    // inputs are capped at 2^32 - 2.
    return Budget{std::min<uint64_t>(inputBytes + kSharedNodesMargin, kCeiling),
                  std::min<uint64_t>(inputBytes + kSharedPayloadMargin, kCeiling)};
}

std::optional<Error> PropertyListPrecheck::checkXml(std::span<const uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The parser stops at a zero character, so any zero byte refuses the whole input before depth
    // is counted.
    if (text.find('\0') != std::string_view::npos)
    {
        return corrupt("it holds a zero byte");
    }
    std::size_t depth = 0;
    std::size_t at = text.find('<');
    while (at != std::string_view::npos)
    {
        // Inside comments, CDATA, processing instructions and the document type, openings raise
        // depth but closings never lower it, so closing tags hidden there cannot mask real
        // nesting.
        if (const std::size_t end = specialEnd(text, at); end != 0)
        {
            depth += openingsIn(text, at, std::min(end, text.size()));
            if (depth > PlistValue::kMaximumDepth)
            {
                return tooDeep();
            }
            // Depth is checked before breaking, so openings in an unterminated trailing construct
            // still count.
            if (end == std::string_view::npos)
            {
                break; // unterminated: the parser refuses it
            }
            at = text.find('<', end);
            continue;
        }
        const bool closing = startsWith(text, at, "</");
        const std::size_t nameStart = at + (closing ? 2 : 1);
        const std::size_t nameEnd = std::min(text.find_first_of(" \t\r\n/>", nameStart), text.size());
        const std::size_t tagEnd = text.find('>', nameStart);
        if (isContainerName(text.substr(nameStart, nameEnd - nameStart)))
        {
            // The tag runs from '<' to the first '>' after the name; a '>' inside a quoted
            // attribute could end it early, which is why a quote makes the tag count as an
            // opening.
            const std::string_view tag =
                text.substr(at, tagEnd == std::string_view::npos ? text.npos : tagEnd - at);
            // "<array/>" is empty; with any quote in the tag it counts as an opening all the same.
            const bool empty = tagEnd != std::string_view::npos && text[tagEnd - 1] == '/' &&
                               tag.find_first_of("\"'") == std::string_view::npos;
            if (closing)
            {
                // Depth never drops below zero, so stray closing tags cannot bank credit for later
                // openings.
                depth -= depth > 0 ? 1 : 0;
            }
            else if (!empty && ++depth > PlistValue::kMaximumDepth)
            {
                return tooDeep();
            }
        }
        // Searching from at + 1 rather than past the tag keeps every '<' in view, including one
        // inside an attribute.
        at = text.find('<', at + 1);
    }
    return std::nullopt;
}

// ---- binary -----------------------------------------------------------------------------------

namespace
{

// run() validates the trailer before memo_ is sized from the object count, then walks from the top
// object; only objects reachable from it are read.
class BinaryWalk
{
public:
    BinaryWalk(std::span<const uint8_t> bytes, const PropertyListPrecheck::Budget& budget)
        : bytes_(bytes), budget_(budget)
    {
    }

    std::optional<Error> run()
    {
        if (auto failure = readTrailer())
        {
            return failure;
        }
        memo_.assign(static_cast<std::size_t>(objects_), Memo{});
        return walkFrom(top_);
    }

private:
    // open marks a container on the current stack, so meeting it again is a loop; done means its
    // Memo holds final costs.
    enum class State : uint8_t
    {
        unseen,
        open,
        done
    };
    // What one object costs once written out with everything it holds.
    struct Memo
    {
        // Saturated to 2^32 - 1, which is above any budget from budgetFor, so a capped memo still
        // exceeds the budget when added to a parent.
        uint32_t nodes = 0;
        uint32_t payload = 0;
        uint16_t depth = 0; // containers on the deepest path, itself included
        State state = State::unseen;
    };
    struct Object
    {
        bool container = false;
        std::size_t refs = 0;  // where its references start
        uint64_t refCount = 0; // how many
        uint64_t payload = 0;  // bytes of text or data once read
    };
    // nodes starts at 1 for the container itself; payload and depth gather its children's costs as
    // each one finishes.
    struct Frame
    {
        uint64_t object = 0;
        std::size_t nextRef = 0;
        uint64_t refsLeft = 0;
        uint64_t nodes = 1;
        uint64_t payload = 0;
        uint16_t depth = 0; // of its deepest child
    };

    // Big-endian; every caller has already kept at + width within the bytes.
    uint64_t readNumber(std::size_t at, std::size_t width) const
    {
        uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
        {
            value = (value << 8) | bytes_[at + i];
        }
        return value;
    }

    std::optional<Error> readTrailer()
    {
        if (bytes_.size() < kHeaderSize + kTrailerSize)
        {
            return corrupt("the binary list is too short");
        }
        const std::size_t trailer = bytes_.size() - kTrailerSize;
        // Bytes 6 and 7 give the offset and reference widths, then three 8-byte numbers give the
        // object count, the top object's index and the offset table's position.
        offsetSize_ = bytes_[trailer + 6];
        refSize_ = bytes_[trailer + 7];
        objects_ = readNumber(trailer + 8, 8);
        top_ = readNumber(trailer + 16, 8);
        const uint64_t table = readNumber(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
        {
            return corrupt("the binary list's trailer is damaged");
        }
        // Every object takes at least one byte between the header and the offset table.
        if (objects_ == 0 || top_ >= objects_ || table < kHeaderSize || table > trailer ||
            objects_ > table - kHeaderSize || objects_ > (trailer - table) / offsetSize_)
        {
            return corrupt("the binary list's offset table is damaged");
        }
        // The checks above bound objects_ by the input length, so memo_ is never larger than the
        // input and every offset-table entry lies before the trailer.
        table_ = static_cast<std::size_t>(table);
        end_ = trailer;
        return std::nullopt;
    }

    // A count stored in the marker's low four bits, or after it as an integer object when those
    // are all set.
    bool readCount(std::size_t& at, uint64_t& count) const
    {
        // Example: marker 0x5F then 0x11 0x01 0x00 reads low bits 0xF, an integer of width 2, and
        // a count of 256.
        count = bytes_[at] & 0x0F;
        ++at;
        if (count != 0x0F)
        {
            return true;
        }
        // The follow-up must be an integer marker (high nibble 1) of width 1, 2, 4 or 8 bytes that
        // ends before the trailer.
        if (at >= end_ || (bytes_[at] & 0xF0) != 0x10 || (bytes_[at] & 0x0F) > 3)
        {
            return false;
        }
        const std::size_t width = std::size_t{1} << (bytes_[at] & 0x0F);
        if (end_ - at - 1 < width)
        {
            return false;
        }
        count = readNumber(at + 1, width);
        at += 1 + width;
        return true;
    }

    static bool holdsZero(std::span<const uint8_t> content, std::size_t unit)
    {
        // Only whole units are tested: in UTF-16 text a zero is a 0x0000 pair, not any single zero
        // byte.
        for (std::size_t i = 0; i + unit <= content.size(); i += unit)
        {
            if (std::all_of(content.begin() + i, content.begin() + i + unit,
                            [](uint8_t b) { return b == 0; }))
            {
                return true;
            }
        }
        return false;
    }

    std::optional<Error> readObject(uint64_t index, Object& object) const
    {
        const uint64_t offset =
            readNumber(table_ + static_cast<std::size_t>(index) * offsetSize_, offsetSize_);
        // The table entry itself is in range because index is below objects_, which the trailer
        // checks fit into the table.
        if (offset < kHeaderSize || offset >= end_)
        {
            return corrupt("an object lies outside the binary list");
        }
        std::size_t at = static_cast<std::size_t>(offset);
        const uint8_t kind = bytes_[at] >> 4;
        // Kinds 0x4 to 0x7 and every kind from 0xA up carry a length; all others are taken as
        // fixed size.
        const bool counted = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0x7 || kind >= 0xA;
        if (!counted)
        {
            return std::nullopt; // a scalar of fixed size: nothing it holds can hurt
        }
        uint64_t count = 0;
        if (!readCount(at, count))
        {
            return corrupt("an object's length is damaged");
        }
        const std::size_t room = end_ - at;
        // Bytes per counted element: 2 for kind 0x6, two references per entry for 0xD, one
        // reference for other containers, 1 byte otherwise.
        const std::size_t unit = kind == 0x6 ? 2 : kind == 0xD ? 2 * refSize_ : kind >= 0xA ? refSize_ : 1;
        // Dividing room instead of multiplying count keeps a huge count from overflowing; the
        // bound also keeps walkFrom's reference reads inside the bytes.
        if (count > room / unit)
        {
            return corrupt("an object runs past the end of the binary list");
        }
        if (kind >= 0xA)
        {
            object.container = true;
            object.refs = at;
            // Each 0xD entry contributes two references and both are walked, so dictionary keys
            // are checked like any other text.
            object.refCount = count * (kind == 0xD ? 2 : 1);
            return std::nullopt;
        }
        const std::span<const uint8_t> content = bytes_.subspan(at, static_cast<std::size_t>(count * unit));
        if (kind != 0x4 && holdsZero(content, unit))
        {
            return corrupt("a text holds a zero character");
        }
        object.payload = kind == 0x6 ? count * 3 : count; // a UTF-16 unit becomes at most 3 bytes
        return std::nullopt;
    }

    static uint32_t saturated(uint64_t value)
    {
        return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
    }

    // Adds what a child costs to its parent's frame; an error once the budget is spent.
    std::optional<Error> add(Frame& parent, uint64_t nodes, uint64_t payload, uint16_t depth)
    {
        // Sums stay in 64 bits and are checked after every addition, so the walk stops at the
        // first partial total over budget.
        parent.nodes += nodes;
        parent.payload += payload;
        parent.depth = std::max(parent.depth, depth);
        if (parent.nodes > budget_.nodes || parent.payload > budget_.payloadBytes)
        {
            return corrupt("its shared objects expand past " + std::to_string(budget_.nodes) + " values or " +
                           std::to_string(budget_.payloadBytes) + " bytes");
        }
        return std::nullopt;
    }

    // Starts an object: a scalar is costed at once, a container gets a frame.
    std::optional<Error> enter(uint64_t index, std::vector<Frame>& stack)
    {
        Object object;
        if (auto failure = readObject(index, object))
        {
            return failure;
        }
        if (!object.container)
        {
            // A scalar's memo is final at once with depth 0, which walkFrom reads as adding no
            // nesting.
            memo_[index] = Memo{1, saturated(object.payload), 0, State::done};
            // A scalar top object has no parent to charge.
            return stack.empty() ? std::nullopt : add(stack.back(), 1, object.payload, 0);
        }
        // stack.size() counts the open containers on the path, so pushing this one would exceed
        // kMaximumDepth frames.
        if (stack.size() >= PlistValue::kMaximumDepth)
        {
            return tooDeep();
        }
        memo_[index].state = State::open;
        stack.push_back(Frame{index, object.refs, object.refCount});
        return std::nullopt;
    }

    std::optional<Error> walkFrom(uint64_t top)
    {
        std::vector<Frame> stack;
        if (auto failure = enter(top, stack))
        {
            return failure;
        }
        while (!stack.empty())
        {
            Frame& frame = stack.back();
            if (frame.refsLeft == 0)
            {
                // Copied before pop_back, because frame refers into the vector.
                const Frame done = frame;
                stack.pop_back();
                // One more than its deepest child: an array holding only scalars has depth 1.
                const auto depth = static_cast<uint16_t>(done.depth + 1);
                memo_[done.object] = Memo{saturated(done.nodes), saturated(done.payload), depth, State::done};
                if (!stack.empty())
                {
                    if (auto failure = add(stack.back(), done.nodes, done.payload, depth))
                    {
                        return failure;
                    }
                }
                continue;
            }
            // readObject checked that refCount references fit before the trailer, so nextRef stays
            // inside the object.
            const uint64_t child = readNumber(frame.nextRef, refSize_);
            frame.nextRef += refSize_;
            --frame.refsLeft;
            if (child >= objects_)
            {
                return corrupt("a reference points past the last object");
            }
            const Memo& known = memo_[child];
            if (known.state == State::open)
            {
                return corrupt("a container holds itself");
            }
            if (known.state == State::done)
            {
                // Example: with 3 containers open and a memoised child of depth 2, the path
                // reaches 5 containers; scalars (depth 0) skip the test.
                if (known.depth != 0 && stack.size() + known.depth > PlistValue::kMaximumDepth)
                {
                    return tooDeep();
                }
                // A shared object is costed from its memo, not walked again, so each object is
                // read at most once while its full expansion still counts against the budget.
                if (auto failure = add(frame, known.nodes, known.payload, known.depth))
                {
                    return failure;
                }
                continue;
            }
            if (auto failure = enter(child, stack))
            {
                return failure;
            }
        }
        return std::nullopt;
    }

    std::span<const uint8_t> bytes_;
    PropertyListPrecheck::Budget budget_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    uint64_t objects_ = 0;
    uint64_t top_ = 0;
    std::size_t table_ = 0;
    std::size_t end_ = 0;
    std::vector<Memo> memo_;
};

} // namespace

std::optional<Error> PropertyListPrecheck::checkBinary(std::span<const uint8_t> bytes, const Budget& budget)
{
    return BinaryWalk(bytes, budget).run();
}

} // namespace platform
