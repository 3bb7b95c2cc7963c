#include <gtest/gtest.h>
#include "platform/platform.h"
TEST(TextHelpers, UpperCaseKeepsDoubleByteCharacters) {
    char text[] = "a\x95\x5c" "b";  // a, the character whose trail byte is 5Ch, b
    text_upper_case(text);
    EXPECT_STREQ(text, "A\x95\x5c" "B");
}
