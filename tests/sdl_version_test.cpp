// Which linked SDL versions count as SDL 3 underneath SDL 2's interface.
#include <gtest/gtest.h>

#include "display/sdl_version.h"

namespace {

// sdl2-compat numbers itself 2.x.50 and up; SDL 2's own releases, even late patch releases of
// an old minor, stay below, and SDL 3 itself is 3.x.
TEST(SdlVersion, Sdl2CompatAndSdl3CountAsSdl3Underneath) {
    struct Case {
        SdlVersion linked;
        bool sdl3;
    };
    const Case cases[] = {
        {{2, 0, 22}, false}, {{2, 26, 5}, false}, {{2, 28, 5}, false}, {{2, 30, 12}, false},
        {{2, 30, 49}, false}, {{2, 30, 50}, true}, {{2, 32, 50}, true}, {{2, 32, 56}, true},
        {{3, 2, 0}, true},   {{3, 0, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSdl3Underneath(c.linked), c.sdl3)
            << c.linked.major << '.' << c.linked.minor << '.' << c.linked.patch;
    }
}

}  // namespace
