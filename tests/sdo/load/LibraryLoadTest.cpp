// The only unit of this test program that includes the library's header: with Data.cpp that
// makes the two including units of the plug-in, so the counts after loading are known exactly.

#include "sdo/Data.h"

#include <gtest/gtest.h>

namespace
{

TEST(LibraryLoad, BuildsFiveStringsSoBothCountsStandAtFour)
{
    EXPECT_EQ(SDO::CData::count, 4);
    EXPECT_EQ(SDO::CString::count, 4);
    EXPECT_EQ(SDO::invalid.ClassCount(), 4);
    SDO::CString one;
    EXPECT_EQ(one.ClassCount(), 5);
    EXPECT_EQ(SDO::CData::count, 5);
}

TEST(LibraryLoad, BuildsTheGlobalsWithTheirTexts)
{
    EXPECT_TRUE(SDO::invalid == "null");
    EXPECT_EQ(SDO::invalid.Length(), 4);
    EXPECT_TRUE(SDO::empty == " ");
    EXPECT_EQ(SDO::empty.Length(), 1);
    EXPECT_EQ(SDO::CString::tempstr.Length(), 0);
    EXPECT_STREQ(SDO::PrinTable.table[0], "<NUL>");
    EXPECT_STREQ(SDO::PrinTable.table['A'], "A");
}

} // namespace
