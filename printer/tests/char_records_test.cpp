// Word boxes to character records, and what a reader of the records makes of them.
#include "char_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace vh::prinzo;

namespace {

// Two pages: the first holds one block of two lines, the second is empty. "&amp;" checks that
// entities are decoded.
const char* const kBoxes = R"(<doc>
  <page width="600.000000" height="800.000000">
    <flow><block xMin="50" yMin="90" xMax="200" yMax="102">
        <line xMin="50.000000" yMin="90.000000" xMax="200.000000" yMax="102.000000">
          <word xMin="50.000000" yMin="90.000000" xMax="80.000000" yMax="102.000000">Tom&amp;Jo</word>
          <word xMin="84.000000" yMin="90.500000" xMax="200.000000" yMax="102.000000">(www.x.org)</word>
        </line>
        <line xMin="50.000000" yMin="110.000000" xMax="70.000000" yMax="120.000000">
          <word xMin="50.000000" yMin="110.000000" xMax="70.000000" yMax="120.000000">ok</word>
        </line>
    </block></flow>
  </page>
  <page width="600.000000" height="800.000000">
  </page>
</doc>)";

TEST(CharRecords, WritesOneLineOfRecordsPerWordAndGap)
{
    auto records = charRecordsFromBoxes(kBoxes);
    ASSERT_TRUE(records) << records.error().description;
    // Advance of the first line: the mean of 300/6 and 1160/11 tenths per byte.
    EXPECT_EQ(*records,
        "S 500 6980 (Tom&Jo) 300\n"
        "F 78 120\n"
        "S 800 6980 ( ) 40\n"
        "S 840 6980 ((www.x.org)) 1160\n"
        "S 500 6800 (ok) 200\n"
        "F 100 100\n"
        "P 0 0\n"
        "P 0 0\n");
}

TEST(CharRecords, RefusesBrokenInput)
{
    // Truncated input, an unclosed page and a stray closing tag are all refused; empty input
    // yields empty output.
    for (const char* input : {"<doc><page height=\"10\"><line ", "<page height=\"1\"><word xMin=\"1\">abc",
             "<doc><page height=\"1\">", "</page>"}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(charRecordsFromBoxes(input));
    }
    EXPECT_EQ(*charRecordsFromBoxes(""), "");
}

} // namespace
