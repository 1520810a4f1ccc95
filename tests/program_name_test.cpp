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
#if defined(_WIN32)
        // Windows' own paths: either slash, a drive, a share.
        {"C:\\Program Files\\attractor-1.0\\attractor.exe", "attractor"},
        {"C:\\Users\\me/Downloads\\caf\xC3\xA9.exe", "caf\xC3\xA9"},
        {"D:attractor.exe", "attractor"},
        {"\\\\server\\share\\a.b\\attractor", "attractor"},
        {"C:\\games\\", "attractor"},
#else
        {"/tmp/back\\slash", "back\\slash"},  // a backslash is a file name's byte like any other
#endif
    };
    for (const Case& c : cases) {
        const std::string got = programName(c.argv0);
        EXPECT_EQ(got, c.expected) << "argv[0] " << ::testing::PrintToString(std::string(c.argv0 ? c.argv0 : "(null)"));
    }
}

}  // namespace

namespace {

std::string times(std::size_t count, const std::string& piece) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        text += piece;
    }
    return text;
}

// A name longer than a file name can be (argv[0] is free) is cut after the last whole
// character that leaves room for an ellipsis within the 255 bytes; one that fits stays whole.
TEST(ProgramName, LongNamesAreCutAtACharacterWithAnEllipsis) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string e = "\xC3\xA9";                  // two bytes
    const std::string grain = "\xE7\xB2\x92";          // three bytes
    const std::string galaxy = "\xF0\x9F\x8C\x8C";     // four bytes
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string argv0;
        std::string expected;
    };
    const Case cases[] = {
        {"255 bytes fit", times(255, "a"), times(255, "a")},
        {"256 bytes", times(256, "a"), times(252, "a") + ellipsis},
        {"thousands of bytes", "/usr/bin/" + times(3000, "a") + ".exe", times(252, "a") + ellipsis},
        {"two-byte characters", times(1500, e), times(126, e) + ellipsis},
        {"three-byte characters", times(1000, grain), times(84, grain) + ellipsis},
        {"four-byte characters", times(1000, galaxy), times(63, galaxy) + ellipsis},
        {"a character across the limit", times(251, "a") + galaxy + "b", times(251, "a") + ellipsis},
        {"replacements count as three bytes", times(100, "\n"), times(84, replacement) + ellipsis},
        {"85 replacements fit exactly", times(85, "\t"), times(85, replacement)},
    };
    for (const Case& c : cases) {
        const std::string got = programName(c.argv0.c_str());
        EXPECT_LE(got.size(), 255u) << c.name;
        EXPECT_EQ(got, c.expected) << c.name << ": " << got.size() << " bytes, expected " << c.expected.size();
    }
}

}  // namespace
