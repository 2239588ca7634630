/*
 * Exercises platform::DynamicLibrary on libm by loading it by file name, finding cos and calling
 * it. A failed Open, even on a library that is already open, leaves nothing open, as does Close,
 * and in both states Symbol returns null.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

namespace {

using platform::DynamicLibrary;

TEST(DynamicLibraryTest, FindsFunctionsOfASystemLibraryByName)
{
    DynamicLibrary library;
    ASSERT_TRUE(library.Open("libm.so.6")) << library.Error();
    using Cos = double (*)(double);
    const auto cosine = reinterpret_cast<Cos>(library.Symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library.Symbol("NoSuchFunctionHere"), nullptr);
}

TEST(DynamicLibraryTest, MissingLibraryFailsWithATextAndFindsNothing)
{
    DynamicLibrary library;
    EXPECT_FALSE(library.Open("libqnd-no-such-library.so"));
    EXPECT_FALSE(library.IsOpen());
    EXPECT_FALSE(library.Error().empty());
    EXPECT_EQ(library.Symbol("cos"), nullptr);
}

TEST(DynamicLibraryTest, ReopeningReplacesAndClosingForgets)
{
    DynamicLibrary library;
    ASSERT_TRUE(library.Open("libm.so.6"));
    // The failed reopen drops the library that was open, so cos is no longer found.
    EXPECT_FALSE(library.Open("/nonexistent/libm.so.6"));
    EXPECT_EQ(library.Symbol("cos"), nullptr);
    ASSERT_TRUE(library.Open("libm.so.6"));
    library.Close();
    EXPECT_FALSE(library.IsOpen());
    EXPECT_EQ(library.Symbol("cos"), nullptr);
}

} // namespace
