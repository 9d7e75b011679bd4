// The processors a CPU quota of the control groups leaves this process (Linux).
#ifndef ZANPIKU_CPU_QUOTA_H
#define ZANPIKU_CPU_QUOTA_H

#include <cstddef>

// How many processors the CPU quotas of this process's control groups let it keep busy: the
// least, over its group and every group above it, of the quota divided by its period, rounded
// up; 0 where no quota is set. self_cgroup is the text of /proc/self/cgroup (cgroup v2 and v1
// lines alike); read reads a file of the control-group tree whole into buf as text, false when
// it cannot (no such file).
int processors_in_quota(const char* self_cgroup, bool (*read)(const char* path, char* buf, std::size_t size));

#endif
