// The processors a CPU quota leaves this process, from the control-group files (Linux).
#include "cpu_quota.h"

#include <cstdlib>
#include <string>

namespace {

// A quota of q microseconds in every period of p: q/p processors, rounded up (at least 1).
int processors_for(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    long long n = (quota + period - 1) / period;
    return n > 4096 ? 4096 : static_cast<int>(n);
}

// A whole decimal number and the rest of the text after it; false when the text has none.
bool number_at(const char*& p, long long& value) {
    char* end = nullptr;
    value = std::strtoll(p, &end, 10);
    if (end == p) return false;
    p = end;
    return true;
}

// The quota of one group: cgroup v2 keeps "QUOTA PERIOD" (or "max PERIOD") in cpu.max; v1 keeps
// the quota (-1 for none) and the period in two files.
int group_quota(const std::string& folder, bool v2, bool (*read)(const char*, char*, std::size_t)) {
    char text[128];
    long long quota = 0, period = 0;
    if (v2) {
        if (!read((folder + "/cpu.max").c_str(), text, sizeof text)) return 0;
        const char* p = text;
        if (!number_at(p, quota) || !number_at(p, period)) return 0;  // "max": no quota
        return processors_for(quota, period);
    }
    if (!read((folder + "/cpu.cfs_quota_us").c_str(), text, sizeof text)) return 0;
    const char* p = text;
    if (!number_at(p, quota)) return 0;
    if (!read((folder + "/cpu.cfs_period_us").c_str(), text, sizeof text)) return 0;
    p = text;
    if (!number_at(p, period)) return 0;
    return processors_for(quota, period);
}

// The least quota over a group and the groups above it, up to the root of the tree at root.
int least_quota(const std::string& root, std::string path, bool v2, bool (*read)(const char*, char*, std::size_t)) {
    int least = 0;
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        int n = group_quota(path == "/" ? root : root + path, v2, read);
        if (n > 0 && (least == 0 || n < least)) least = n;
        if (path.empty() || path == "/") return least;
        std::string::size_type slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

// True when the comma-separated list of controllers names "cpu".
bool names_cpu(const std::string& controllers) {
    std::string::size_type at = 0;
    for (;;) {
        std::string::size_type comma = controllers.find(',', at);
        if (controllers.compare(at, comma == std::string::npos ? std::string::npos : comma - at, "cpu") == 0)
            return true;
        if (comma == std::string::npos) return false;
        at = comma + 1;
    }
}

}  // namespace

int processors_in_quota(const char* self_cgroup, bool (*read)(const char* path, char* buf, std::size_t size)) {
    int least = 0;
    const std::string text = self_cgroup;
    std::string::size_type at = 0;
    while (at < text.size()) {
        std::string::size_type end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // "ID:CONTROLLERS:PATH"; the path may hold colons of its own.
        std::string::size_type first = line.find(':');
        std::string::size_type second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (path.empty() || path[0] != '/') continue;
        int n = 0;
        if (id == "0" && controllers.empty()) {
            n = least_quota("/sys/fs/cgroup", path, true, read);
        } else if (names_cpu(controllers)) {
            n = least_quota("/sys/fs/cgroup/" + controllers, path, false, read);
            if (n == 0 && controllers != "cpu") n = least_quota("/sys/fs/cgroup/cpu", path, false, read);
        }
        if (n > 0 && (least == 0 || n < least)) least = n;
    }
    return least;
}
