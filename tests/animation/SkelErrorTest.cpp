/*
 * Checks the library's single last-error record: what it holds before any error, how a new error
 * replaces it, how codes map to descriptions and how the record is printed. The record is global
 * and is not reset between tests, so the first test depends on running before anything else in the
 * process has set an error.
 */
#include "animation/skel/base/SkelError.h"

#include <gtest/gtest.h>

#include <string>

TEST(SkelError, StartsEmptyThenKeepsLastErrorAndFoldsCodes)
{
    // Runs first in its executable: nothing has recorded an error yet.
    EXPECT_EQ(SkelError::GetLastErrorCode(), 0);
    EXPECT_EQ(SkelError::GetLastErrorFile(), "");
    EXPECT_EQ(SkelError::GetLastErrorText(), "");
    EXPECT_EQ(SkelError::GetLastErrorLine(), -1);

    // Codes above the table's last entry, 20, are stored as the internal error, so 25 does not
    // survive. Negative codes such as -3 are kept as they are.
    SkelError::SetLastError(25, "loader", 7, "x");
    EXPECT_EQ(SkelError::GetLastErrorCode(), SkelError::SKELERR_INTERNAL);
    SkelError::SetLastError(-3, "saver", 8);
    EXPECT_EQ(SkelError::GetLastErrorCode(), -3);
    EXPECT_EQ(SkelError::GetLastErrorFile(), "saver");
    EXPECT_EQ(SkelError::GetLastErrorLine(), 8);
    // Leaving out the text clears it; the "x" of the earlier error must not linger.
    EXPECT_EQ(SkelError::GetLastErrorText(), "");
    SkelError::SetLastError(20, "mixer", 9);
    EXPECT_EQ(SkelError::GetLastErrorCode(), 20);
}

TEST(SkelError, DescriptionsTable)
{
    const char* expected[] = {
        "No error found", "Internal error", "Invalid handle as argument", "Memory allocation failed",
        "File not found", "Invalid file format", "Parser failed to process file",
        "Building of the index failed", "There is no document to parse",
        "The duration of the animation is invalid", "Bone not found", "Invalid attribute value",
        "Invalid number of keyframes", "Invalid animation type", "Failed to create file",
        "Failed to write to file", "Incompatible file version", "No mesh attached to the model",
        "Cannot read from data source", "Memory buffer is null",
        "The SkelModel mixer is not a SkelMixer instance",
    };
    // The position in the array is the code itself, so a new description has to be added at its
    // code's place.
    for (int code = 0; code <= 20; ++code)
        EXPECT_EQ(SkelError::GetErrorDescription(code), expected[code]) << code;
    for (int code : {-3, -1, 21, 1000})
        EXPECT_EQ(SkelError::GetErrorDescription(code), "Unknown error") << code;
}

TEST(SkelError, PrintsOneLineWithOptionalQuotedText)
{
    struct Case {
        int code;
        const char* file;
        int line;
        const char* text;
        const char* printed;
    } cases[] = {
        {2, "coreskeleton", 103, "", "tarvin : Invalid handle as argument in coreskeleton(103)\n"},
        {4, "loader", 12, "a.ksf", "tarvin : File not found 'a.ksf' in loader(12)\n"},
        {-3, "mesh", 1, "", "tarvin : Unknown error in mesh(1)\n"},
    };
    for (const Case& c : cases) {
        // PrintLastError takes no arguments and reads the global record, so each case stores its
        // error first. An empty text drops the quoted part along with its quotes.
        SkelError::SetLastError(c.code, c.file, c.line, c.text);
        testing::internal::CaptureStdout();
        SkelError::PrintLastError();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}
