#include "console/screen.h"
#include <gtest/gtest.h>
TEST(Screen, Placeholder) { resetConsole(80, 25); consoleWrite("a", 1); EXPECT_EQ(console.at(0,0).glyph, 'a'); }
