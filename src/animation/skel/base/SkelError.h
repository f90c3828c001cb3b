#pragma once
#include <string>

// The library's last-error record: one process-wide record of code, reporting unit, line and
// text. Failures are reported by return value; this record says why. Nothing clears it.
class SkelError {
public:
    enum Code {
        SKELERR_NONE = 0,
        SKELERR_INTERNAL,
        SKELERR_BAD_HANDLE,
        SKELERR_ALLOC_FAILED,
        SKELERR_FILE_NOT_FOUND,
        SKELERR_BAD_FILE_FORMAT,
        SKELERR_PARSER_FAILED,
        SKELERR_INDEX_FAILED,
        SKELERR_NO_DOCUMENT,
        SKELERR_BAD_DURATION,
        SKELERR_BONE_NOT_FOUND,
        SKELERR_BAD_ATTRIBUTE,
        SKELERR_BAD_KEYFRAME_COUNT,
        SKELERR_BAD_ANIMATION_TYPE,
        SKELERR_CREATE_FILE,
        SKELERR_WRITE_FILE,
        SKELERR_BAD_VERSION,
        SKELERR_NO_MESH,
        SKELERR_BAD_SOURCE,
        SKELERR_NULL_BUFFER,
        SKELERR_BAD_MIXER,
        SKELERR_MAX_ERROR_CODE
    };

    // One consistent copy of the four fields.
    struct Record {
        int code = SKELERR_NONE;
        std::string file;
        int line = -1;
        std::string text;
    };

    SkelError() = delete;

    static void SetLastError(int code, const std::string& file, int line, const std::string& text = std::string());
    static int GetLastErrorCode();
    static std::string GetLastErrorFile();
    static int GetLastErrorLine();
    static std::string GetLastErrorText();
    static Record GetLastError();
    static std::string GetErrorDescription(int code);
    static void PrintLastError();
};
