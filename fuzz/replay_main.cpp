// Replays fuzz inputs without libFuzzer: every file named, or every file in a folder named.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Hands each file's bytes to the linked fuzz target, one after another in this process. The
// targets report a failed check by aborting, so the run ends at that input and the closing count
// is not printed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replay(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "%s: not found\n", argv[i]);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            count += replay(argv[i]);
            continue;
        }
        DIR* d = opendir(argv[i]);
        // A folder that cannot be opened adds nothing to the count; the dot test skips "." and
        // ".." along with hidden files.
        while (struct dirent* e = d != nullptr ? readdir(d) : nullptr)
            if (e->d_name[0] != '.') count += replay(std::string(argv[i]) + "/" + e->d_name);
        if (d != nullptr) closedir(d);
    }
    std::printf("replayed %d inputs\n", count);
    // Replaying nothing counts as failure, so an empty folder gives exit code 1.
    return count > 0 ? 0 : 1;
}
