// How many threads a CPU quota on the process's control group allows.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "cpu_quota.h"

namespace {


// A control-group tree in memory, for the CPU quota.
std::map<std::string, std::string> group_files;
// Stands in for the file system as the reader handed to processors_in_quota. A path not in
// group_files reports false, like a file that cannot be opened; text longer than the buffer is cut
// and still ends in a NUL.
bool read_group_file(const char* path, char* buf, std::size_t size) {
    auto found = group_files.find(path);
    if (found == group_files.end()) return false;
    std::snprintf(buf, size, "%s", found->second.c_str());
    return true;
}

// How many threads a CPU quota allows: the quota over its period, rounded up, the least over the
// process's group and those above it; none where no quota is set (0).
TEST(CpuQuota, ThreadsFollowTheQuota) {
    // self is text in the form of /proc/self/cgroup, with a hierarchy number, controllers and
    // group path on each line. files maps full paths to contents, and processors is the expected
    // thread count, 0 meaning no limit.
    struct quota_case {
        const char* what;
        const char* self;
        std::map<std::string, std::string> files;
        int processors;
    };
    // 150000 over 100000 is 1.5 and gives 2. For /a/b the groups allow 4, 3 and no limit, so the
    // answer is 3. For /docker/abc only the top folder has a file, and 100000 over 50000 gives 2.
    // In v1, quota and period are separate files, and a quota of -1 means none.
    const quota_case cases[] = {
        {"v2, no quota", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "max 100000\n"}}, 0},
        {"v2, two processors", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 2},
        {"v2, one and a half round up", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "150000 100000\n"}}, 2},
        {"v2, a tenth is one", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "10000 100000\n"}}, 1},
        {"v2, the least of a group and its parents", "0::/a/b\n",
         {{"/sys/fs/cgroup/a/b/cpu.max", "400000 100000"}, {"/sys/fs/cgroup/a/cpu.max", "300000 100000"},
          {"/sys/fs/cgroup/cpu.max", "max 100000"}},
         3},
        {"v2, a group whose folder is not seen (a container's own tree)", "0::/docker/abc\n",
         {{"/sys/fs/cgroup/cpu.max", "100000 50000"}}, 2},
        {"v2, no cpu.max anywhere (the root group)", "0::/\n", {}, 0},
        {"v2, unreadable text", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "garbage"}}, 0},
        {"v1, quota and period", "4:memory:/x\n3:cpu,cpuacct:/x\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "250000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1, cpu,cpuacct seen only through the usual link /sys/fs/cgroup/cpu", "5:cpu,cpuacct:/y\n",
         {{"/sys/fs/cgroup/cpu/y/cpu.cfs_quota_us", "150000\n"}, {"/sys/fs/cgroup/cpu/y/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1, no quota", "1:cpu:/\n",
         {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1, cpuacct alone is not cpu", "2:cpuacct:/\n",
         {{"/sys/fs/cgroup/cpuacct/cpu.cfs_quota_us", "100000"}, {"/sys/fs/cgroup/cpuacct/cpu.cfs_period_us", "100000"}},
         0},
        {"v1 and v2 both: the least", "3:cpu:/\n0::/\n",
         {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "500000"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000"},
          {"/sys/fs/cgroup/cpu.max", "100000 100000"}},
         1},
        {"no text", "", {}, 0},
    };
    for (const quota_case& c : cases) {
        // The reader takes no context argument, so the tree has to be in place before the call.
        // Assigning the whole map also removes the previous row's files, which could otherwise
        // lower a later result.
        group_files = c.files;
        EXPECT_EQ(c.processors, processors_in_quota(c.self, read_group_file)) << c.what;
    }
}

}  // namespace
