// The check that a run changed no file that existed before it.
#include "transcript.h"

#include <gtest/gtest.h>

// Compares two snapshots in two passes: earlier entries must survive unchanged, then added names
// must end in .lst. The checks are non-fatal, so one call reports every difference.
void expect_only_new_lists(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
    for (const auto& entry : before) {
        auto found = after.find(entry.first);
        EXPECT_TRUE(found != after.end()) << entry.first << " disappeared";
        if (found != after.end()) {
            EXPECT_TRUE(found->second == entry.second) << entry.first << " changed";
        }
    }
    for (const auto& entry : after) {
        if (before.count(entry.first) == 0) {
            std::size_t n = entry.first.size();
            // Names under four characters are compared whole, since n - 4 would wrap around.
            EXPECT_EQ(".lst", entry.first.substr(n < 4 ? 0 : n - 4)) << entry.first;
        }
    }
}
