// Word boxes to character records, and what a reader of the records makes of them.
#include "prinzo/char_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace vh::prinzo;

namespace {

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
    // The first line's advance is the mean of 5 and 10.5 points per byte, in whole points. Each
    // width puts the word's last character one advance (less half a point) before its end: for
    // "ok", 50 + 210 / 2 = 60.5 points, plus 10 is 70.5. A gap starts just after that character.
    EXPECT_EQ(*records,
        "S 500 6980 (Tom&Jo) 270\n"
        "F 80 120\n"
        "S 726 6980 ( ) 114\n"
        "S 840 6980 ((www.x.org)) 1194\n"
        "S 500 6800 (ok) 210\n"
        "F 100 100\n"
        "P 0 0\n"
        "P 0 0\n");
}

TEST(CharRecords, RefusesBrokenInput)
{
    for (const char* input : {"<doc><page height=\"10\"><line ", "<page height=\"1\"><word xMin=\"1\">abc",
             "<doc><page height=\"1\">", "</page>"}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(charRecordsFromBoxes(input));
    }
    EXPECT_EQ(*charRecordsFromBoxes(""), "");
}

} // namespace
