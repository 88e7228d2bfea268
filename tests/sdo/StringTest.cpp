/*
 * Tests SDO::CString and CStringList through their public operations: construction, assignment,
 * append and removal, the binary operators, comparison, search, replace, splitting, number
 * reading, encodings and markup. The binary operators answer either the left operand or the shared
 * CString::tempstr. SubStr, Unicode and XML answer shared buffers in CData, so tests compare
 * addresses as well as content. Out-of-range indexes hand out the shared CString::nirvana. The
 * instance counters of CData and CString are checked to rise and fall with each string's lifetime.
 */
#include "sdo/Data.h"
#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using SDO::CString;
using SDO::CStringList;

namespace
{

// The content of a string, all of its bytes (zero bytes included).
std::string Bytes(CString& s)
{
    // A default string's c_str() is "(null*)" with length 0, so the length decides. Copying by
    // length also keeps zero bytes inside the content.
    return s.Length() == 0 ? std::string() : std::string(s.c_str(), static_cast<size_t>(s.Length()));
}

std::vector<std::string> Items(const CStringList& list)
{
    std::vector<std::string> items;
    for (int32_t i = 0; i < list.Count(); i++)
    {
        items.emplace_back(list.Item(i));
    }
    return items;
}

TEST(StringConstruction, GivesAnEmptyStringWhoseTextFormIsNullStar)
{
    CString none;
    EXPECT_EQ(none.Length(), 0);
    EXPECT_STREQ(none.c_str(), "(null*)");
    // Comparison with text uses the text form, so an empty string equals "(null*)" and not "".
    EXPECT_TRUE(none == "(null*)");
    EXPECT_FALSE(none == "");
    EXPECT_TRUE(none != "");
    EXPECT_STREQ(none.ClassName(), "CString");

    const struct
    {
        const char* text;
        int32_t length;
    } cases[] = {{nullptr, 0}, {"", 0}, {" ", 1}, {"abc", 3}};
    for (const auto& c : cases)
    {
        CString s(c.text);
        EXPECT_EQ(s.Length(), c.length) << (c.text ? c.text : "nullptr");
    }
}

TEST(StringConstruction, CopiesIntoABufferOfItsOwnAndRaisesBothCounts)
{
    CString original("abc");
    // The counts are read after original exists, so only the copy shows up in the difference.
    const int32_t dataBefore = SDO::CData::count;
    const int32_t stringBefore = CString::count;
    {
        CString copy(original);
        EXPECT_EQ(SDO::CData::count, dataBefore + 1);
        EXPECT_EQ(copy.ClassCount(), stringBefore + 1);
        // Distinct buffers mean the write through copy[0] below must not reach original.
        EXPECT_NE(copy.c_str(), original.c_str());
        copy[0] = 'x';
        EXPECT_TRUE(copy == "xbc");
    }
    EXPECT_TRUE(original == "abc");
    // Leaving the scope destroys the copy, which must bring both counters back.
    EXPECT_EQ(SDO::CData::count, dataBefore);
    EXPECT_EQ(CString::count, stringBefore);
}

TEST(StringAssignment, ReplacesTheContentAndAnswersAsEachFormSays)
{
    char editable[] = "text";
    CString other("other");
    const struct
    {
        const char* name;
        // The answer of each assignment form is checked alongside the content it leaves.
        std::function<int(CString&)> assign;
        int answer;
        std::string content;
    } cases[] = {
        {"constant text", [](CString& s) { return s = "abc"; }, 3, "abc"},
        {"text", [&](CString& s) { return s = editable; }, 0, "text"},
        {"string", [&](CString& s) { return s = other; }, 0, "other"},
        {"integer", [](CString& s) { return s = 12; }, 0, "12"},
        {"lowest integer", [](CString& s) { return s = INT_MIN; }, 0, "-2147483648"},
        {"double", [](CString& s) { return s = 1.5; }, 0, "1.500000"},
        {"negative double", [](CString& s) { return s = -0.0000004; }, 0, "-0.000000"},
        {"empty text", [](CString& s) { return s = ""; }, 0, ""},
        {"missing text", [](CString& s) { return s = static_cast<char*>(nullptr); }, 0, ""},
        {"empty string", [](CString& s) { return s = CString(); }, 0, ""},
    };
    for (const auto& c : cases)
    {
        CString s("previous");
        // Of these forms only assignment of constant text answers non-zero: 3, the length of
        // "abc".
        EXPECT_EQ(c.assign(s), c.answer) << c.name;
        EXPECT_EQ(Bytes(s), c.content) << c.name;
    }
}

TEST(StringAssignment, OfItselfOrOfItsOwnTextLeavesTheContent)
{
    CString s("abc");
    CString& alias = s;
    // Self-assignment through a reference must keep "abc".
    s = alias;
    EXPECT_TRUE(s == "abc");
    // Assigning the string's own buffer must read the text before that buffer is replaced.
    s = s.c_str();
    EXPECT_TRUE(s == "abc");
}

TEST(StringAppend, AddsTextBytesAndNumbersInTheCLocaleForms)
{
    CString other("yz");
    const struct
    {
        const char* name;
        std::function<void(CString&)> append;
        std::string content;
    } cases[] = {
        {"string", [&](CString& s) { s += other; }, "xyz"},
        {"empty string", [](CString& s) { s += CString(); }, "x"},
        {"text", [](CString& s) { s += "ab"; }, "xab"},
        {"empty text", [](CString& s) { s += ""; }, "x"},
        {"missing text", [](CString& s) { s += static_cast<const char*>(nullptr); }, "x"},
        {"byte", [](CString& s) { s += 'c'; }, "xc"},
        {"zero byte", [](CString& s) { s += '\0'; }, std::string("x\0", 2)},
        {"integer", [](CString& s) { s += -3; }, "x-3"},
        {"double", [](CString& s) { s += 0.25; }, "x0.250000"},
        {"itself", [](CString& s) { s += s; }, "xx"},
    };
    for (const auto& c : cases)
    {
        CString s("x");
        c.append(s);
        EXPECT_EQ(Bytes(s), c.content) << c.name;
    }
    // Appending to a default string gives "a", not "(null*)a", so the text form is never part of
    // the content.
    CString none;
    none += "a";
    EXPECT_TRUE(none == "a");
}

TEST(StringAppend, OfItselfDoublesLongContent)
{
    CString s("0123456789");
    // Ten doublings of 10 bytes give 10 * 2^10 = 10240 bytes.
    for (int i = 0; i < 10; i++)
    {
        s += s;
    }
    EXPECT_EQ(s.Length(), 10240);
    // The last ten bytes, from offset 10230, are still the original text.
    EXPECT_EQ(std::string(s.c_str() + 10230), "0123456789");
}

TEST(StringRemoval, CutsTheTailOrEveryOccurrenceOfAText)
{
    const struct
    {
        const char* content;
        std::function<int(CString&)> remove;
        std::string result;
    } cases[] = {
        {"abc", [](CString& s) { return s -= 1; }, "ab"},
        {"abc", [](CString& s) { return s -= 3; }, ""},
        {"abc", [](CString& s) { return s -= 7; }, ""},
        {"abc", [](CString& s) { return s -= 0; }, "abc"},
        {"abc", [](CString& s) { return s -= -2; }, "abc"},
        {"aXbXc", [](CString& s) { return s -= "X"; }, "abc"},
        {"aaa", [](CString& s) { return s -= "a"; }, ""},
        {"abc", [](CString& s) { return s -= "z"; }, "abc"},
        {"abc", [](CString& s) { return s -= ""; }, "abc"},
        {"abc", [](CString& s) { return s -= static_cast<const char*>(nullptr); }, "abc"},
    };
    for (const auto& c : cases)
    {
        CString s(c.content);
        EXPECT_EQ(c.remove(s), 0);
        EXPECT_EQ(Bytes(s), c.result) << c.content;
    }
}

TEST(StringOperators, AnswerTheLeftOperandWhenTheRightChangesNothingAndTempstrOtherwise)
{
    CString emptyString;
    CString cd("cd");
    const struct
    {
        const char* name;
        std::function<CString&(CString&)> apply;
        bool itself;
        std::string result;
    } cases[] = {
        {"+ empty string", [&](CString& a) -> CString& { return a + emptyString; }, true, "ab"},
        {"+ string", [&](CString& a) -> CString& { return a + cd; }, false, "abcd"},
        {"+ missing text", [](CString& a) -> CString& { return a + static_cast<const char*>(nullptr); }, true,
         "ab"},
        {"+ empty text", [](CString& a) -> CString& { return a + ""; }, false, "ab"},
        {"+ text", [](CString& a) -> CString& { return a + "c"; }, false, "abc"},
        {"+ integer", [](CString& a) -> CString& { return a + 12; }, false, "ab12"},
        {"+ double", [](CString& a) -> CString& { return a + 0.5; }, false, "ab0.500000"},
        {"* 3", [](CString& a) -> CString& { return a * 3; }, false, "ababab"},
        {"* 1", [](CString& a) -> CString& { return a * 1; }, true, "ab"},
        {"* 0", [](CString& a) -> CString& { return a * 0; }, true, "ab"},
        {"* -4", [](CString& a) -> CString& { return a * -4; }, true, "ab"},
        {"- 1", [](CString& a) -> CString& { return a - 1; }, false, "a"},
        {"- 2", [](CString& a) -> CString& { return a - 2; }, false, ""},
        {"- 9", [](CString& a) -> CString& { return a - 9; }, false, ""},
        {"- 0", [](CString& a) -> CString& { return a - 0; }, true, "ab"},
        {"- missing text", [](CString& a) -> CString& { return a - static_cast<const char*>(nullptr); }, true,
         "ab"},
        {"- text", [](CString& a) -> CString& { return a - "b"; }, false, "a"},
        {"- absent text", [](CString& a) -> CString& { return a - "z"; }, false, "ab"},
    };
    for (const auto& c : cases)
    {
        CString a("ab");
        // Preloading tempstr with "stale" shows that each result replaces it fully rather than
        // adding to it.
        CString::tempstr = "stale";
        CString& result = c.apply(a);
        // The expectation is either the very object a or the shared tempstr, told apart by
        // address.
        EXPECT_EQ(&result, c.itself ? &a : &CString::tempstr) << c.name;
        EXPECT_EQ(Bytes(result), c.result) << c.name;
        EXPECT_TRUE(a == "ab") << c.name << ": the left operand is never changed";
    }
}

TEST(StringOperators, ChainThroughTempstrWithoutLosingTheLeftOperand)
{
    CString a("a");
    CString b("b");
    CString c("c");
    // ab is tempstr itself, so the next operator reads its left operand from the same object it
    // writes to.
    CString& ab = a + b;
    EXPECT_EQ(&ab, &CString::tempstr);
    EXPECT_TRUE((ab + c) == "abc");
    // Each step starts from the previous result: "abc" * 2 is "abcabc", removing every "b" gives
    // "acac", cutting one byte gives "aca", and adding 7 gives "aca7".
    EXPECT_TRUE((CString::tempstr * 2) == "abcabc");
    EXPECT_TRUE((CString::tempstr - "b") == "acac");
    EXPECT_TRUE((CString::tempstr - 1) == "aca");
    EXPECT_TRUE((CString::tempstr + 7) == "aca7");
}

TEST(StringOperators, RefuseARepetitionLongerThanA32BitLengthWithAnEmptyResult)
{
    CString a("ab");
    // 2 * INT_MAX bytes do not fit a 32-bit length, so the result is an empty tempstr.
    CString& result = a * INT_MAX;
    EXPECT_EQ(&result, &CString::tempstr);
    EXPECT_EQ(result.Length(), 0);
    EXPECT_TRUE(a == "ab");
}

TEST(StringComparison, OrdersTextFormsByUnsignedBytes)
{
    const struct
    {
        const char* left;
        const char* right;
        int order; // -1 before, 0 equal, 1 after
    } cases[] = {
        {"abc", "abc", 0},     {"abc", "abd", -1},      {"abd", "abc", 1}, {"ab", "abc", -1},
        {nullptr, nullptr, 0}, {nullptr, "(null*)", 0}, {"\xE9", "z", 1},  {"Z", "a", -1},
    };
    for (const auto& c : cases)
    {
        CString l(c.left);
        CString r(c.right);
        const std::string name = std::string(l.c_str()) + " vs " + r.c_str();
        EXPECT_EQ(l == r, c.order == 0) << name;
        EXPECT_EQ(l != r, c.order != 0) << name;
        EXPECT_EQ(l < r, c.order < 0) << name;
        EXPECT_EQ(l > r, c.order > 0) << name;
        EXPECT_EQ(l <= r, c.order <= 0) << name;
        EXPECT_EQ(l >= r, c.order >= 0) << name;
        // The same order must hold against plain text, here r's text form.
        EXPECT_EQ(l == r.c_str(), c.order == 0) << name;
        EXPECT_EQ(l != r.c_str(), c.order != 0) << name;
    }
}

TEST(StringComparison, FindsAMissingTextUnequal)
{
    CString s("abc");
    EXPECT_FALSE(s == static_cast<const char*>(nullptr));
    EXPECT_TRUE(s != static_cast<const char*>(nullptr));
}

TEST(StringPositions, ReadBytesSignedAndHandOutNirvanaOutsideTheContent)
{
    CString s("a\xE9z");
    EXPECT_EQ(s.At(0), 'a');
    // At answers a signed char, so byte 0xE9 reads as -23. Positions outside 0..Length()-1 read 0.
    EXPECT_EQ(s.At(1), -23);
    EXPECT_EQ(s.At(-1), 0);
    EXPECT_EQ(s.At(3), 0);
    EXPECT_EQ(s.First(), 'a');
    EXPECT_EQ(s.Last(), 'z');
    EXPECT_EQ(CString().First(), 0);
    EXPECT_EQ(CString().Last(), 0);

    s[1] = 'b';
    EXPECT_TRUE(s == "abz");
    // An index outside the content yields a reference to the shared nirvana byte instead of a byte
    // of the content.
    char& outside = s[-1];
    EXPECT_EQ(&outside, &CString::nirvana);
    EXPECT_EQ(outside, 0);
    // This write lands in nirvana and must neither show in the next outside read nor change the
    // content.
    outside = 'q';
    EXPECT_EQ(s[3], 0) << "nirvana is reset at each use";
    EXPECT_TRUE(s == "abz");
}

TEST(StringFind, AnswersTheFirstPositionAtOrAfterTheStart)
{
    const struct
    {
        const char* content;
        const char* text;
        int32_t start;
        int32_t position;
    } cases[] = {
        {"abc", "b", -5, 1},   {"abc", "c", 3, -1},   {"abc", "", 0, -1},    {"abc", nullptr, 0, -1},
        {nullptr, "a", 0, -1}, {"abcabc", "c", 3, 5}, {"abc", "c", 2, 2},    {"abc", "abcd", 0, -1},
        {"abc", "abc", 0, 0},  {"abc", "bc", 2, -1},  {"aaab", "aab", 0, 1}, {"abc", "a", 99, -1},
    };
    for (const auto& c : cases)
    {
        CString s(c.content);
        EXPECT_EQ(s.Find(c.text, c.start), c.position)
            << s.c_str() << " / " << (c.text ? c.text : "nullptr") << " from " << c.start;
    }
}

TEST(StringReplace, ReplacesTheFirstOrEveryOccurrenceAndResumesAfterTheReplacement)
{
    const struct
    {
        const char* content;
        const char* f;
        const char* r;
        int32_t start;
        bool all;
        bool answer;
        std::string result;
    } cases[] = {
        {"aa", "a", "aa", 0, true, true, "aaaa"},        {"abc", "b", "b", 0, true, false, "abc"},
        {"abab", "ab", "x", 0, false, true, "xab"},      {"abab", "ab", "x", 1, true, true, "abx"},
        {"abab", "ab", nullptr, 0, true, true, ""},      {"abc", "b", "", 0, true, true, "ac"},
        {"aaa", "aa", "b", 0, true, true, "ba"},         {"abc", "z", "y", 0, true, false, "abc"},
        {"abc", nullptr, "y", 0, true, false, "abc"},    {nullptr, "a", "y", 0, true, false, ""},
        {"a.b.c", ".", "--", -4, true, true, "a--b--c"},
    };
    for (const auto& c : cases)
    {
        CString s(c.content);
        EXPECT_EQ(s.Replace(c.f, c.r, c.start, c.all), c.answer) << c.content;
        EXPECT_EQ(Bytes(s), c.result) << c.content;
    }
}

TEST(StringReplace, HandlesAMillionOccurrencesWithoutDeepRecursion)
{
    const std::string many(1 << 20, 'a');
    CString s(many.c_str());
    // Each of the 1,048,576 bytes becomes "bc", giving 2,097,152 bytes.
    ASSERT_TRUE(s.Replace("a", "bc", 0, true));
    EXPECT_EQ(s.Length(), 2 << 20);
    EXPECT_EQ(s.Find("a", 0), -1);
    EXPECT_EQ(std::string(s.c_str() + s.Length() - 4), "bcbc");

    CString t(many.c_str());
    // Removing every "a" from the same text leaves nothing.
    t -= "a";
    EXPECT_EQ(t.Length(), 0);
}

TEST(StringInsert, PutsTheTextBeforeAPositionInsideTheContent)
{
    const struct
    {
        const char* content;
        int32_t pos;
        const char* text;
        std::string result;
    } cases[] = {
        {"ab", 0, "x", "xab"}, {"ab", 1, "xy", "axyb"},  {"ab", 2, "x", "ab"},  {"ab", -1, "x", "ab"},
        {"ab", 1, "", "ab"},   {"ab", 1, nullptr, "ab"}, {nullptr, 0, "x", ""},
    };
    for (const auto& c : cases)
    {
        CString s(c.content);
        s.Insert(c.pos, c.text);
        EXPECT_EQ(Bytes(s), c.result) << s.c_str() << " at " << c.pos;
    }
}

TEST(StringSubStr, CopiesIntoTheSharedResultAndClampsTheCount)
{
    const struct
    {
        const char* content;
        int32_t start;
        int32_t count;
        const char* result; // nullptr: none
    } cases[] = {
        {"abc", 1, 100, "bc"},   {"abc", 1, INT32_MAX, "bc"}, {"abc", 0, 3, "abc"},
        {"abc", 2, 1, "c"},      {"abc", 3, 1, nullptr},      {"abc", 1, 0, nullptr},
        {"abc", -1, 1, nullptr}, {"abc", 0, -1, nullptr},     {nullptr, 0, 1, nullptr},
    };
    for (const auto& c : cases)
    {
        CString s(c.content);
        const char* sub = s.SubStr(c.start, c.count);
        if (c.result == nullptr)
        {
            EXPECT_EQ(sub, nullptr) << c.start << ", " << c.count;
        }
        else
        {
            EXPECT_STREQ(sub, c.result) << c.start << ", " << c.count;
            // Every non-null result is the shared CData::temp buffer, so the next call overwrites
            // it.
            EXPECT_EQ(sub, SDO::CData::temp);
        }
    }
}

TEST(StringTrim, RemovesBlanksTabsAndLineEndsOnly)
{
    const struct
    {
        const char* content;
        void (CString::*trim)();
        std::string result;
    } cases[] = {
        {"  a b \r\n", &CString::Trim, "a b"}, {" \t \t", &CString::Trim, ""},
        {"ab", &CString::Trim, "ab"},          {"\va\f", &CString::Trim, "\va\f"},
        {" a ", &CString::TrimLeft, "a "},     {" a ", &CString::TrimRight, " a"},
        {nullptr, &CString::Trim, ""},
    };
    for (const auto& c : cases)
    {
        CString s(c.content);
        (s.*c.trim)();
        EXPECT_EQ(Bytes(s), c.result) << "'" << (c.content ? c.content : "nullptr") << "'";
    }
}

TEST(StringSplit, AppendsTheNonEmptyPiecesBetweenSeparators)
{
    const struct
    {
        const char* content;
        const char* sep;
        int32_t max;
        int32_t answer;
        std::vector<std::string> items;
    } cases[] = {
        {"a,,b,", ",", 0, 2, {"a", "b"}},
        {"a,,b,", ",", 1, 1, {"a"}},
        {",a,b,c,", ",", 2, 2, {"a", "b"}},
        {",a,b,c,", ",", -1, 3, {"a", "b", "c"}},
        {"a<>b<><>c", "<>", 0, 3, {"a", "b", "c"}},
        {"a b", "", 0, 1, {"a b"}},
        {"abc", ",", 0, 1, {"abc"}},
        {",,,", ",", 0, 0, {}},
    };
    for (const auto& c : cases)
    {
        CString s(c.content);
        CStringList list;
        // The stale entry sits at index 0, where a split from start 0 begins, and must not survive
        // it.
        list.Append(strdup("stale"));
        // The answer equals the list's count after the split.
        EXPECT_EQ(s.Split(c.sep, &list, c.max, 0), c.answer) << c.content << " max " << c.max;
        EXPECT_EQ(Items(list), c.items) << c.content << " max " << c.max;
    }
}

TEST(StringSplit, RefusesMissingArgumentsAnEmptyStringAndANegativeStart)
{
    CStringList list;
    CString s("a,b");
    // Refused calls answer -1 and leave the list untouched.
    EXPECT_EQ(s.Split(nullptr, &list, 0, 0), -1);
    EXPECT_EQ(s.Split(",", nullptr, 0, 0), -1);
    EXPECT_EQ(s.Split(",", &list, 0, -1), -1);
    EXPECT_EQ(CString().Split(",", &list, 0, 0), -1);
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringSplit, FromALaterStartKeepsTheEarlierEntries)
{
    CStringList list;
    CString first("x,y");
    ASSERT_EQ(first.Split(",", &list, 0, 0), 2);
    CString second("a,b,c");
    // Entries before index 2 are kept and the pieces follow them, so the count is 2 + 2 = 4.
    EXPECT_EQ(second.Split(",", &list, 0, 2), 4);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"x", "y", "b", "c"}));
}

TEST(StringSplit, HandlesHalfAMillionPiecesWithoutDeepRecursion)
{
    std::string text;
    for (int i = 0; i < (1 << 19); i++)
    {
        text += "a,";
    }
    CString s(text.c_str());
    CStringList list;
    // 2^19 copies of "a," give 2^19 pieces; the trailing comma adds no empty one.
    EXPECT_EQ(s.Split(",", &list, 0, 0), 1 << 19);
    EXPECT_STREQ(list.Item((1 << 19) - 1), "a");
}

TEST(StringCase, ChangesAsciiLettersOnly)
{
    const std::string mixed = "aZ1-\xE9q";
    const struct
    {
        void (CString::*change)();
        std::string result;
    } cases[] = {
        {&CString::Uppercase, "AZ1-\xE9Q"},
        {&CString::Lowercase, "az1-\xE9q"},
        {&CString::Revertcase, "Az1-\xE9Q"},
    };
    for (const auto& c : cases)
    {
        CString s(mixed.c_str());
        (s.*c.change)();
        EXPECT_EQ(Bytes(s), c.result);
    }
}

TEST(StringNumbers, ReadIntegersWithSignAndWhiteSpaceAndSaturateOnOverflow)
{
    const struct
    {
        const char* text;
        int32_t value;
    } cases[] = {
        {" \t42x", 42},
        {"x42", 0},
        {"-17", -17},
        {"+5", 5},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {nullptr, 0},
        {"--1", 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CString(c.text).Integer(), c.value) << (c.text ? c.text : "nullptr");
    }
}

TEST(StringNumbers, ReadHexadecimalKeepingTheLow32Bits)
{
    const struct
    {
        const char* text;
        int32_t value;
    } cases[] = {
        {"ff", 255},
        {"0xFF", 255},
        {"0XfF", 255},
        {"-0x10", -16},
        {" 1A", 26},
        {"0xFFFFFFFFF", -1},
        {"0x123456789", 0x23456789},
        {"g", 0},
        {"0x", 0},
        {"80000000", INT32_MIN},
        {nullptr, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CString(c.text).HexToInt(), c.value) << (c.text ? c.text : "nullptr");
    }
}

TEST(StringNumbers, ReadDecimalFloatingPoint)
{
    const struct
    {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},
        {" -2.5e3x", -2500.0},
        {"+.5", 0.5},
        {"abc", 0.0},
        {"1,5", 1.0},
        {"0x10", 0.0},
        {"1e999", HUGE_VAL},
        {"-1e999", -HUGE_VAL},
        {"1e-999", 0.0},
        {nullptr, 0.0},
        {"-.5", -0.5},
        {".", 0.0},
        {"-.", 0.0},
        {"e5", 0.0},
        // Decimal notation only: what the C library would read as infinity or NaN gives 0.
        {"inf", 0.0},
        {"INF", 0.0},
        {"-Infinity", 0.0},
        {" +infinity", 0.0},
        {"nan", 0.0},
        {"NaN", 0.0},
        {"-nan(123)", 0.0},
        {"nAn7", 0.0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CString(c.text).Double(), c.value) << (c.text ? c.text : "nullptr");
        // Float must equal the double result converted to float, including infinity for "1e999".
        EXPECT_EQ(CString(c.text).Float(), static_cast<float>(c.value)) << (c.text ? c.text : "nullptr");
    }
    EXPECT_EQ(CString("0.1").Float(), 0.1f);
}

TEST(StringNumbers, ToBoolIsWhetherThereIsContent)
{
    // Only the length counts, so "0" and "false" are true.
    EXPECT_TRUE(CString("0").ToBool());
    EXPECT_TRUE(CString("false").ToBool());
    EXPECT_FALSE(CString().ToBool());
}

TEST(StringUnicode, SignExtendsEveryByteIntoZeroTerminatedUnits)
{
    CString s("\xE9");
    const wchar_t* wide = s.Unicode();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide, SDO::CData::wtemp);
    // Byte 0xE9 is sign-extended to -23 in the wide result, held in the shared CData::wtemp.
    EXPECT_EQ(wide[0], -23);
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(wide[3], 0) << "Padding(1) = 4 units, all zero after the content";

    CString ab("Ab");
    const wchar_t* abWide = ab.Unicode();
    EXPECT_EQ(std::wstring(abWide), L"Ab");
    // A default string has no wide form.
    EXPECT_EQ(CString().Unicode(), nullptr);
}

TEST(StringEncode, ReplacesTheContentByItsHex2Form)
{
    CString s(std::string("\x0A\xFF").c_str());
    s.Encode();
    // Bytes 0x0A and 0xFF become the four characters "0AFF".
    EXPECT_TRUE(s == "0AFF");
    EXPECT_EQ(s.Length(), 4);
    s.Decode();
    // Decode leaves "0AFF" as it is.
    EXPECT_TRUE(s == "0AFF");
    CString none;
    none.Encode();
    EXPECT_EQ(none.Length(), 0);
}

// A string whose Hex2 form is its own text: Encode must take that form through the virtual
// operation, and keep the content only when the form is the out-of-memory result.
class OwnHex2 : public CString
{
public:
    // The content is always "ab"; only the Hex2 form varies.
    OwnHex2(const char* form) : CString("ab"), form_(form) {}
    // The given pointer is answered as is, so Encode sees exactly the test's text.
    const char* Hex2() const override { return form_; }

private:
    const char* form_;
};

TEST(StringEncode, UsesTheHex2FormOfADerivedClassAndKeepsTheContentOnlyWhenItIsOutOfMemory)
{
    static const char ownForm[] = "own form";
    OwnHex2 own(ownForm);
    own.Encode();
    EXPECT_TRUE(own == "own form");
    OwnHex2 outOfMemory(SDO::CData::kOutOfMemory);
    outOfMemory.Encode();
    // With the kOutOfMemory form, the content "ab" stays.
    EXPECT_TRUE(outOfMemory == "ab");
}

TEST(StringChecks, IsAsciiReadsTheTextFormUpToItsFirstZero)
{
    // The content is 'a', a zero byte, then 0xE9.
    CString withNul("a");
    withNul += '\0';
    withNul += '\xE9';
    const struct
    {
        const char* text;
        bool ascii;
    } cases[] = {{"abc", true}, {"a\xE9", false}, {"\x80", false}, {nullptr, true}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CString(c.text).IsASCII(), c.ascii) << (c.text ? c.text : "nullptr");
    }
    // Reading stops at the zero byte, so the 0xE9 after it is never seen.
    EXPECT_TRUE(withNul.IsASCII());
}

TEST(StringChecks, IsKeywordAllowsLettersAndDigitsNotLeadingOnes)
{
    CString withNul("ab");
    withNul += '\0';
    const struct
    {
        const char* text;
        bool keyword;
    } cases[] = {{"abc12", true}, {nullptr, true}, {"1abc", false},
                 {"a_b", false},  {"a b", false},  {"Z9", true}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CString(c.text).IsKeyword(), c.keyword) << (c.text ? c.text : "nullptr");
    }
    // Unlike IsASCII, a zero byte within the length makes the check fail.
    EXPECT_FALSE(withNul.IsKeyword()) << "a zero byte in the content";
}

TEST(StringMarkup, WrapsTheContentUnescapedAndIndented)
{
    const struct
    {
        const char* content;
        int32_t level;
        const char* expected;
    } cases[] = {
        {"Hi", 0, "<CString encoding='UTF8'>\n\tHi\n</CString>\n"},
        {"Hi", 1, "\t<CString encoding='UTF8'>\n\t\tHi\n\t</CString>\n"},
        {"Hi", -3, "<CString encoding='UTF8'>\n\tHi\n</CString>\n"},
        {"<&>", 0, "<CString encoding='UTF8'>\n\t<&>\n</CString>\n"},
        {nullptr, 2, "<CData>\n\tundefined</CData>"},
        {"Hi", INT32_MAX, "<CData>\n\tundefined</CData>"},
    };
    for (const auto& c : cases)
    {
        CString s(c.content);
        EXPECT_STREQ(s.XML(c.level), c.expected) << s.c_str() << " level " << c.level;
    }
    CString hi("Hi");
    // At level 2 the length is "Hi" (2) + tabs 2+3+2 (7) + tags and line ends (38) = 47, written
    // here as 2 + 3 * 2 + 39.
    EXPECT_EQ(SDO::CData::StrLen(hi.XML(2)), 2 + 3 * 2 + 39) << "39 fixed characters";
}

TEST(StringForms, AreTheDataFormsOfTheContentWhileStringIsTheText)
{
    CString s("AB");
    EXPECT_STREQ(s.String(), "AB");
    // 'A' and 'B' are bytes 0x41 and 0x42, which appear in both the Hex5 and ColorRGB forms.
    EXPECT_STREQ(s.Hex5(), "0x41 0x42");
    EXPECT_STREQ(s.ColorRGB(), "#4142");
    EXPECT_EQ(s.DataSize(), 4);
    EXPECT_EQ(s.ObjectSize(), 32u);
    EXPECT_STREQ(CString().String(), "(null*)");
}

TEST(StringList, OwnsItsTextsAndAnswersNothingOutsideThem)
{
    CStringList list;
    list.Append(strdup("one"));
    // Appending nullptr adds nothing, so the count is 2 and "two" sits at index 1.
    list.Append(nullptr);
    list.Append(strdup("two"));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_STREQ(list.Item(1), "two");
    EXPECT_EQ(list.Item(2), nullptr);
    EXPECT_EQ(list.Item(-1), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // After Clear, the list's shared temp is null and its class count is 0.
    EXPECT_EQ(CStringList::temp, nullptr);
    EXPECT_EQ(CStringList::classcount, 0);
}

TEST(StringReassign, GivesZeroBytesOrNothing)
{
    CString s("abc");
    s.reassign(5);
    // reassign(n) leaves n zero bytes, which Bytes shows only because it copies by length.
    EXPECT_EQ(Bytes(s), std::string(5, '\0'));
    s.reassign(0);
    EXPECT_EQ(s.Length(), 0);
    // Zero and negative sizes both give an empty string.
    s.reassign(-1);
    EXPECT_EQ(s.Length(), 0);
}

TEST(StringPrint, WritesTheTextFormTheGivenNumberOfTimes)
{
    yoxtest::ConsoleCapture capture;
    CString s("ab%s");
    // The text is written as is, so "%s" is not treated as a format, and the answer is 0.
    EXPECT_EQ(s >> 3, 0);
    CString none;
    // A default string writes nothing, not its "(null*)" text form.
    none >> 2;
    EXPECT_EQ(capture.text(), "ab%sab%sab%s");
}

TEST(StringCount, RisesWithEveryStringForBothClasses)
{
    const int32_t dataBefore = SDO::CData::count;
    const int32_t stringBefore = CString::count;
    {
        CString s;
        // A default string counts too, in both CString and CData.
        EXPECT_EQ(s.ClassCount(), stringBefore + 1);
        EXPECT_EQ(SDO::CData::count, dataBefore + 1);
    }
    EXPECT_EQ(CString::count, stringBefore);
    EXPECT_EQ(SDO::CData::count, dataBefore);
}

TEST(StringGlobals, HoldTheirTextsAfterLoading)
{
    EXPECT_TRUE(SDO::invalid == "null");
    EXPECT_EQ(SDO::invalid.Length(), 4);
    // SDO::empty holds one space, not an empty text.
    EXPECT_TRUE(SDO::empty == " ");
    EXPECT_EQ(SDO::empty.Length(), 1);
    EXPECT_STREQ(SDO::empty.ClassName(), "CString");
    EXPECT_GE(CString::count, 4) << "this unit's two, the library's two and tempstr";
}

} // namespace
