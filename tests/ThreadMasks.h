#pragma once
// Reads back which processors each thread of this process may run on, as the system reports it
// in /proc/self/task/<tid>/status ("Cpus_allowed_list: 0-3,6").
#include <dirent.h>
#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vossik_test {

// "0-3,6" -> {0, 1, 2, 3, 6}; empty for text that is not such a list.
inline std::vector<int> ParseCpuList(const std::string& text)
{
    std::vector<int> cpus;
    size_t at = 0;
    while (at < text.size()) {
        char* end = nullptr;
        const long first = std::strtol(text.c_str() + at, &end, 10);
        if (end == text.c_str() + at)
            return {};
        long last = first;
        at = size_t(end - text.c_str());
        if (at < text.size() && text[at] == '-') {
            const char* from = text.c_str() + at + 1;
            last = std::strtol(from, &end, 10);
            if (end == from)
                return {};
            at = size_t(end - text.c_str());
        }
        for (long cpu = first; cpu <= last; ++cpu)
            cpus.push_back(int(cpu));
        if (at < text.size() && text[at] == ',')
            ++at;
        else if (at < text.size())
            return {};
    }
    return cpus;
}

// Thread id -> its allowed processors, for every thread of the process.
inline std::map<int, std::vector<int>> TaskProcessors()
{
    std::map<int, std::vector<int>> tasks;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return tasks;
    while (dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        const std::string key = "Cpus_allowed_list:";
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, key.size(), key) == 0) {
                const size_t start = line.find_first_not_of(" \t", key.size());
                tasks[tid] = ParseCpuList(start == std::string::npos ? "" : line.substr(start));
            }
    }
    closedir(dir);
    return tasks;
}

// The threads present in `after` and not in `before`, with their processors.
inline std::map<int, std::vector<int>> NewTasks(const std::map<int, std::vector<int>>& before,
                                                const std::map<int, std::vector<int>>& after)
{
    std::map<int, std::vector<int>> added;
    for (const auto& [tid, cpus] : after)
        if (!before.count(tid))
            added[tid] = cpus;
    return added;
}

// The calling thread's processors.
inline std::vector<int> OwnProcessors()
{
    std::vector<int> cpus;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (pthread_getaffinity_np(pthread_self(), sizeof mask, &mask) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mask))
                cpus.push_back(cpu);
    return cpus;
}

// Pins the calling thread to its first processor for the scope, as start-up pins the main
// thread, so that a thread that only inherits its creator's mask shows it.
class PINNEDSCOPE {
public:
    PINNEDSCOPE()
    {
        CPU_ZERO(&m_saved);
        pthread_getaffinity_np(pthread_self(), sizeof m_saved, &m_saved);
        const std::vector<int> own = OwnProcessors();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(own.empty() ? 0 : own.front(), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    ~PINNEDSCOPE() { pthread_setaffinity_np(pthread_self(), sizeof m_saved, &m_saved); }
    PINNEDSCOPE(const PINNEDSCOPE&) = delete;
    PINNEDSCOPE& operator=(const PINNEDSCOPE&) = delete;

private:
    cpu_set_t m_saved;
};

} // namespace vossik_test
