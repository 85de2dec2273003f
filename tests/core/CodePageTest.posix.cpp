/*
 * Checks that text in the encoding LC_ALL names becomes UTF-8, while invalid or truncated
 * sequences give an empty string.
 */
#include "core/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/Ownership.h"

namespace Tarn {
namespace {

TEST(CodePage, FollowsTheEnvironmentsLocaleAndLeavesTheThreadsAlone) {
    const char* const configured = std::getenv("LC_ALL");
    const ScopeExit restore(
        [before = std::string(configured ? configured : "")] { setenv("LC_ALL", before.c_str(), 1); });
    setenv("LC_ALL", "C.UTF-8", 1);

    EXPECT_EQ(LocalCodePageToUtf8("Grüße \xF0\x9F\x98\x80"), "Grüße \xF0\x9F\x98\x80");
    EXPECT_EQ(LocalCodePageToUtf8("Gr\xFC"), "");
    EXPECT_EQ(LocalCodePageToUtf8("a\xE2\x82"), "");
    // A maximum of one byte shows this thread still has the "C" locale.
    EXPECT_EQ(MB_CUR_MAX, 1u);
}

}  // namespace
}  // namespace Tarn
