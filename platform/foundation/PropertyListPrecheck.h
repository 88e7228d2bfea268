#pragma once
// Screens property-list bytes before libplist parses them, so that no input can crash, hang or
// exhaust the parser: it recurses once per nesting level, stops on zero characters in texts and
// expands every shared binary object in full.
//
//   XML: refused when it holds a zero byte, or when dict and array elements nest deeper than
//        PlistValue::kMaximumDepth. Opening tags count wherever they stand (comments included);
//        closing tags count only outside comments, CDATA, processing instructions and the
//        document type, so no arrangement of them hides real depth.
//   binary: the trailer, the offset table and every object reachable from the top object are
//        checked. Refused when containers nest deeper than PlistValue::kMaximumDepth, a container
//        holds itself, a text (ASCII, UTF-16 or UTF-8 kind, dictionary keys included) holds a zero
//        character, or the tree with every shared object written out would exceed the budget.
//
// Whatever passes may still be refused by the parser; whatever is refused here never reaches it.

#include "platform/foundation/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform
{

class PropertyListPrecheck
{
public:
    // How far a parsed list may expand: values of any kind, and the bytes of its texts and data.
    struct Budget
    {
        uint64_t nodes = 0;
        uint64_t payloadBytes = 0;
    };

    // Any thread. The budget for a list read from that many bytes: whatever the bytes could hold
    // without sharing, plus a margin for objects a writer stored once and referred to often.
    static Budget budgetFor(std::size_t inputBytes);

    // Any thread. No error when the bytes may go to the parser.
    static std::optional<Error> checkXml(std::span<const uint8_t> bytes);
    static std::optional<Error> checkBinary(std::span<const uint8_t> bytes, const Budget& budget);
};

} // namespace platform
