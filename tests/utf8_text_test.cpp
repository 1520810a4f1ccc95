// Values from outside (DISPLAY, WAYLAND_DISPLAY) as the program's messages show them: one
// line, nothing a terminal acts on, and every byte readable back.
#include <gtest/gtest.h>

#include <string>

#include "display/utf8_text.h"

namespace {

TEST(EscapedText, ControlCharactersAndStrayBytesAreEscapedValidTextStays) {
    struct Case {
        const char* value;
        const char* shown;
    };
    const Case cases[] = {
        {":0", ":0"},
        {"localhost:10.0", "localhost:10.0"},
        {"wayland-0", "wayland-0"},
        {"", ""},
        {":1\x1b[31m\nX", ":1\\x1b[31m\\nX"},          // a terminal's escape and a newline
        {"w\x1b]0;title\x07", "w\\x1b]0;title\\x07"},   // a terminal title sequence
        {"a\tb\rc", "a\\tb\\rc"},
        {"back\\slash", "back\\\\slash"},                // doubled, so \x1b above reads back unambiguously
        {"del\x7f", "del\\x7f"},
        {"nel\xC2\x85", "nel\\xc2\\x85"},                // a C1 control, both its bytes
        {"caf\xC3\xA9", "caf\xC3\xA9"},                  // valid UTF-8 stays
        {"\xE7\xB2\x92\xF0\x9F\x8C\x80", "\xE7\xB2\x92\xF0\x9F\x8C\x80"},
        {"latin1\xE9", "latin1\\xe9"},                   // a lone byte that is not UTF-8
        {"cut\xE7\xB2", "cut\\xe7\\xb2"},                // a sequence cut short
        {"\xCA\x0A", "\\xca\\n"},                        // a lead byte whose bits would read as a newline
        {"long\xC0\xAF", "long\\xc0\\xaf"},              // an overlong '/'
        {"half\xED\xA0\x80", "half\\xed\\xa0\\x80"},     // a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapedText(c.value), c.shown) << ::testing::PrintToString(std::string(c.value));
    }
    EXPECT_EQ(escapedText(nullptr), "(null)");
}

}  // namespace
