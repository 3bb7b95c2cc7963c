// The tool's English catalogue stands in for the program's own texts: every
// entry must take the same format arguments, in the same order.
#include <string>
#include <vector>

#include "test_support.h"
#include "tool.h"

namespace {

// The conversions of a printf format, flags and widths left out ("%s", "%ld").
std::vector<std::string> conversions(const char* format) {
    std::vector<std::string> found;
    for (const char* p = format; *p; p++) {
        if (*p != '%') continue;
        p++;
        if (*p == '%') continue;
        while (*p && std::string("-+ #0123456789.").find(*p) != std::string::npos) p++;
        std::string conversion;
        while (*p && std::string("hlLqjzt").find(*p) != std::string::npos) conversion += *p++;
        conversion += *p;
        found.push_back(conversion);
    }
    return found;
}

TEST(PackEnglishCatalogue, EveryEntryTakesTheProgramsArguments) {
    reset_run_state();  // the program's own catalogue
    for (int id = 0; id < MSG_COUNT; id++) {
        const char* english = tool::english_text(id);
        ASSERT_NE(english, nullptr) << "entry " << id;
        ASSERT_NE(run.catalogue.texts[id], nullptr) << "entry " << id;
        EXPECT_EQ(conversions(english), conversions(run.catalogue.texts[id])) << "entry " << id << ": " << english;
    }
}

TEST(PackEnglishCatalogue, FillingReplacesEveryText) {
    reset_run_state();
    tool::fill_english_catalogue();
    for (int id = 0; id < MSG_COUNT; id++) EXPECT_STREQ(run.catalogue.texts[id], tool::english_text(id));
}

}  // namespace
