/*
 * Checks conversion from the ANSI code page to UTF-8.
 */
#include "core/CodePage.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace Tarn {
namespace {

TEST(CodePage, FollowsTheAnsiCodePage) {
    EXPECT_EQ(LocalCodePageToUtf8(""), "");
    if (GetACP() != 1252) GTEST_SKIP() << "This system's code page is not the Western one";
    // The e is written \x65 because \xDFe would read as one longer escape.
    EXPECT_EQ(LocalCodePageToUtf8("C:/Gr\xFC\xDF\x65/\x80"), "C:/Grüße/€");
}

}  // namespace
}  // namespace Tarn
