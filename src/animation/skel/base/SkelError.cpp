// The library's last-error record: one process-wide record of code, reporting unit, line and text.
// Failures are reported by return value; this record says why. Nothing clears it.
#include "animation/skel/base/SkelError.h"

#include <cstdio>
#include <mutex>

namespace {
// Any thread running library code may record an error; the lock keeps the two strings whole
// and the four fields of one call together.
std::mutex& RecordLock()
{
    static std::mutex lock;
    return lock;
}

SkelError::Record& TheRecord()
{
    static SkelError::Record record;
    return record;
}

// Descriptions by code, in code order.
const char* const kDescriptions[SkelError::SKELERR_MAX_ERROR_CODE] = {
    "No error found",
    "Internal error",
    "Invalid handle as argument",
    "Memory allocation failed",
    "File not found",
    "Invalid file format",
    "Parser failed to process file",
    "Building of the index failed",
    "There is no document to parse",
    "The duration of the animation is invalid",
    "Bone not found",
    "Invalid attribute value",
    "Invalid number of keyframes",
    "Invalid animation type",
    "Failed to create file",
    "Failed to write to file",
    "Incompatible file version",
    "No mesh attached to the model",
    "Cannot read from data source",
    "Memory buffer is null",
    "The SkelModel mixer is not a SkelMixer instance",
};
} // namespace

// Codes past the table are recorded as internal errors.
void SkelError::SetLastError(int code, const std::string& file, int line, const std::string& text)
{
    if (code >= SKELERR_MAX_ERROR_CODE)
        code = SKELERR_INTERNAL;
    std::lock_guard<std::mutex> guard(RecordLock());
    Record& r = TheRecord();
    r.code = code;
    r.file = file;
    r.line = line;
    r.text = text;
}

// A copy, taken under the lock, so the fields belong to one error.
SkelError::Record SkelError::GetLastError()
{
    std::lock_guard<std::mutex> guard(RecordLock());
    return TheRecord();
}

int SkelError::GetLastErrorCode() { return GetLastError().code; }
std::string SkelError::GetLastErrorFile() { return GetLastError().file; }
int SkelError::GetLastErrorLine() { return GetLastError().line; }
std::string SkelError::GetLastErrorText() { return GetLastError().text; }

std::string SkelError::GetErrorDescription(int code)
{
    if (code < 0 || code >= SKELERR_MAX_ERROR_CODE)
        return "Unknown error";
    return kDescriptions[code];
}

// The last error as one line on standard output, for tools.
void SkelError::PrintLastError()
{
    const Record r = GetLastError();
    std::string line = "tarvin : " + GetErrorDescription(r.code);
    if (!r.text.empty())
        line += " '" + r.text + "'";
    line += " in " + r.file + "(" + std::to_string(r.line) + ")\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}
