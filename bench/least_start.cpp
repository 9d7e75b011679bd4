// The least program that handles a file, as the yardstick of start-up time: opens the file named
// and exits.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    return close(fd) == 0 ? 0 : 1;
}
