#pragma once
// Call log of the scripted platform fakes: every call with its arguments, one line each,
// safe to append from the threads a back end runs.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace sonotest {

class CallLog {
public:
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Lines that start with prefix, in order.
    std::vector<std::string> with(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (l.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l);
        return out;
    }
    bool has(const std::string& line) const
    {
        for (const std::string& l : lines())
            if (l == line)
                return true;
        return false;
    }
    // Index of the first line equal to line, -1 when none.
    int find(const std::string& line) const
    {
        std::vector<std::string> all = lines();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == line)
                return int(i);
        return -1;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace sonotest
