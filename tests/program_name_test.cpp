// The program's name, as the window's title and the start of every message.
#include <gtest/gtest.h>

#include <string>

#include "app/program_name.h"

namespace {

// The window's title and the start of every message: the file name without folder and
// extension, control characters and malformed UTF-8 replaced by U+FFFD.
TEST(ProgramName, FileNameWithoutFolderOrExtensionAndNoControlCharacters) {
    struct Case {
        const char* argv0;
        const char* expected;
    };
    const Case cases[] = {
        {"/usr/bin/attractor", "attractor"},
        {"./build/attractor.exe", "attractor"},
        {"attractor", "attractor"},
        {"/opt/.hidden", ".hidden"},
        {"", "attractor"},
        {nullptr, "attractor"},
        {"/tmp/dir/", "attractor"},
        {"/tmp/a\nb", "a\xEF\xBF\xBD" "b"},              // a newline
        {"/tmp/tab\there", "tab\xEF\xBF\xBDhere"},        // a tab
        {"/tmp/esc\x1b[31m", "esc\xEF\xBF\xBD[31m"},       // a terminal's escape
        {"/tmp/del\x7f", "del\xEF\xBF\xBD"},
        {"/tmp/c1\xC2\x85", "c1\xEF\xBF\xBD"},            // NEL, a C1 control
        {"/tmp/caf\xC3\xA9", "caf\xC3\xA9"},               // valid UTF-8 stays
        {"/tmp/\xE7\xB2\x92\xF0\x9F\x8C\x80", "\xE7\xB2\x92\xF0\x9F\x8C\x80"},
        {"/tmp/latin1\xE9", "latin1\xEF\xBF\xBD"},          // a lone byte that is not UTF-8
        {"/tmp/cut\xE7\xB2", "cut\xEF\xBF\xBD\xEF\xBF\xBD"}, // a sequence cut short
        {"/tmp/long\xC0\xAF", "long\xEF\xBF\xBD\xEF\xBF\xBD"}, // an overlong '/'
        {"/tmp/half\xED\xA0\x80", "half\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
    };
    for (const Case& c : cases) {
        const std::string got = programName(c.argv0);
        EXPECT_EQ(got, c.expected) << "argv[0] " << ::testing::PrintToString(std::string(c.argv0 ? c.argv0 : "(null)"));
    }
}

}  // namespace
