// The program's own formatter: every conversion it does gives what printf
// gives, never more than the buffer holds, and a conversion it does not do
// ends the conversions without taking a value.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "binary32_reference.h"

namespace {

template <typename... Values>
void expect_as_printf(const char* format, Values... values) {
    char ours[64], reference[64];
    int stored = text_format(ours, sizeof ours, format, values...);
    std::snprintf(reference, sizeof reference, format, values...);
    EXPECT_STREQ(ours, reference) << format;
    EXPECT_EQ(stored, (int)std::strlen(reference)) << format;
}

TEST(TextFormat, ConversionsAsPrintf) {
    expect_as_printf("%d|%d|%d", 0, -42, 2147483647);
    expect_as_printf("%d", (int)-2147483647 - 1);
    expect_as_printf("%u|%u", 0u, 4294967295u);
    expect_as_printf("%ld|%ld", -1234567890123L, 2147483648L);
    expect_as_printf("%lu", 18446744073709551615UL);
    expect_as_printf("%02u/%02u/%02u", 7u, 31u, 126u);
    expect_as_printf("[%5d][%-5d][%05d][%-05d]", -42, -42, -42, 42);
    expect_as_printf("%c:\\%s", 'A', "DIR");
    expect_as_printf("[%6s][%-6s][%.2s][%5.1s]", "ab", "ab", "abcdef", "xyz");
    expect_as_printf("100%% %s%%", "done");
    expect_as_printf("\x83\x74\x83\x40\x83\x43\x83\x8b %s[%ld] \x82\xaa\n", "A:\\\x95\x5C", 1024L);
}

TEST(TextFormat, NeverPastTheBufferAndAlwaysTerminated) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(text_format(buffer, 5, "%s-%d", "abcdef", 42), 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'x');
    EXPECT_EQ(text_format(buffer, 1, "%d", 123), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(text_format(buffer, sizeof buffer, "%0999999999d", 1), 7);
    EXPECT_STREQ(buffer, "0000000");
}

// What the formatter does not do, it leaves standing, and it takes no value
// after it: the later conversions are not read from the wrong arguments.
TEST(TextFormat, AConversionItDoesNotDoEndsTheConversions) {
    char buffer[64];
    text_format(buffer, sizeof buffer, "%d %x %s", 1, 2u, "never read");
    EXPECT_STREQ(buffer, "1 %x %s");
    text_format(buffer, sizeof buffer, "%s %.3d", "a", 5);
    EXPECT_STREQ(buffer, "a %.3d");
    text_format(buffer, sizeof buffer, "%f %d", 1.5, 2);
    EXPECT_STREQ(buffer, "%f %d");
    std::string trailing = "trailing %";  // not a literal, so that the compiler lets it through
    text_format(buffer, sizeof buffer, trailing.c_str());
    EXPECT_STREQ(buffer, "trailing %");
}

TEST(TextFormat, FiguresAsPrintfPrintsTheFloat) {
    char buffer[64], reference[64];
    struct Case {
        const char* format;
        float value;
    } cases[] = {
        {"1 track is %f %%\n", 0.625f},
        {"1 track is %f %%\n", 1.25f / 3},
        {"\x8d\xec\x90\xac\x82\xaa %.0f\x81\x93 \x8a\xae\x97\xb9\r", 62.5f},
        {"%.0f%% done\r", 99.5f},
        {"[%8.2f]", -3.14159f},
        {"[%-8.1f]", -3.14159f},
        {"[%08.3f]", -3.14159f},
        {"%.20f", 1.0f / 3},
    };
    for (const Case& c : cases) {
        int stored = text_format_figure(buffer, sizeof buffer, c.format, Binary32{bits_of(c.value)});
        std::snprintf(reference, sizeof reference, c.format, (double)c.value);
        EXPECT_STREQ(buffer, reference) << c.format;
        EXPECT_EQ(stored, (int)std::strlen(reference));
    }
    // One figure only, and no other value.
    text_format_figure(buffer, sizeof buffer, "%.1f %.1f", Binary32{bits_of(2.0f)});
    EXPECT_STREQ(buffer, "2.0 %.1f");
    text_format_figure(buffer, sizeof buffer, "%s %f", Binary32{bits_of(2.0f)});
    EXPECT_STREQ(buffer, "%s %f");
}

}  // namespace
