#pragma once
// Collects the error reporter's messages while in scope.
#include "core/base/ErrorLog.h"

#include <mutex>
#include <string>
#include <vector>

struct ERRORCAPTURE {
    ERRORCAPTURE()
    {
        vossik::ERRORLOG::SetTestHook([this](const char* m) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.emplace_back(m);
        });
    }
    ~ERRORCAPTURE() { vossik::ERRORLOG::SetTestHook(nullptr); }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(messages);
        return out;
    }
    // Drops the messages holding text, leaving the rest to be taken.
    void Forget(const char* text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(messages, [text](const std::string& m) { return m.find(text) != std::string::npos; });
    }

    std::mutex mutex;
    std::vector<std::string> messages;
};
