// Child processes for the end-to-end tests, and small file helpers.
#include "process_runner.h"

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <ftw.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// Runs programs in child processes for the tests and sets up, records and clears the folders they
// work in. A run forks, wires the child's output to two pipes, empties both until end of file and
// only then collects the exit status. Folder snapshots map relative paths to contents, so that two
// of them can be compared before and after a run. Some helpers work in pairs through the int the
// first returns: a waiting writer's process id or an inotify descriptor, which the second call
// uses up.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    char buf[65536];
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = (out_fd >= 0) + (err_fd >= 0);
    if (out_fd < 0) fds[0].fd = -1;
    while (open_count > 0) {
        // An interrupted poll is simply tried again. Both pipes are watched at once because a
        // child blocked on a full standard error would never finish its standard output.
        if (poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not only POLLIN: a writer that closes may raise just a hang-up,
            // and the read below then returns 0 and retires the pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, so the other pipe can go on
                // alone.
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
}

}  // namespace

run_result run_command(const std::vector<std::string>& argv, const run_options& options) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
    // Closed before the fork, so that the child inherits no read end either: its writes to
    // standard output then meet a pipe without a reader.
    if (options.close_stdout_reader) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: the program must never wait for a key
        // An ignored signal stays ignored across exec, so the default is put back whatever the
        // test process had set.
        signal(SIGPIPE, SIG_DFL);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.as_nobody && geteuid() == 0) {
            // The order matters: once setuid has given up root, the groups could no longer be
            // changed.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        }
        // putenv keeps the pointer, not a copy; the strings live in options, which lasts until
        // exec replaces the process.
        for (const std::string& e : options.env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec failed. 125, 126 and 127 tell a failed change of user, folder or
        // program apart, unless the program itself exits with one of them.
        _exit(127);
    }
    // While the parent held these write ends, drain would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    run_result r;
    drain(out_pipe[0], err_pipe[0], r.out, r.err);
    int status = 0;
    // Waiting comes after draining: a child with more output than a pipe holds could not exit
    // before someone read it.
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

namespace {

// Adds one folder's entries and calls itself for each subfolder with a longer prefix: file b in
// folder a gets the key "a/b", and a itself the key "a". A folder that can't be opened adds
// nothing below its own mark.
void snapshot_into(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& files,
                   long long large) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        std::string key = prefix + name;
        struct stat st;
        // lstat describes a link itself, so a link to a folder is marked and never entered, and a
        // loop of links can't trap the walk.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            files[key] = "<folder>";
            snapshot_into(path, key + "/", files, large);
        } else if (S_ISLNK(st.st_mode)) {
            files[key] = "<link>";
        } else if (S_ISREG(st.st_mode) && st.st_size > large) {
            files[key] = "<large file of " + std::to_string(st.st_size) + " bytes, changed at " +
                         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ">";
        } else if (S_ISREG(st.st_mode)) {
            files[key] = read_bytes(path);
        } else {
            files[key] = "<special>";
        }
    }
    closedir(d);
}

}  // namespace

std::map<std::string, std::string> snapshot(const std::string& dir, long long large) {
    std::map<std::string, std::string> files;
    snapshot_into(dir, "", files, large);
    return files;
}

// A file that can't be opened gives an empty string, just as an empty file does; a read error
// keeps what came before it.
std::string read_bytes(const std::string& path) {
    // One buffer of the file's size, filled by reads: the tests read large files many times.
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    for (;;) {
        // The size is only a first guess, so a file that grows or reports size 0 is still read to
        // its end. For 100 bytes, the first read fills the buffer, it grows to 65636, the next
        // read returns 0 and the string is cut back to 100.
        if (have == bytes.size()) bytes.resize(have + 65536);
        ssize_t n = read(fd, &bytes[have], bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    close(fd);
    return bytes;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void fill_but(const std::string& dir, std::size_t left) {
    std::string filler(left, 'f');
    for (int i = 0; i < 1000; ++i) {
        std::string name = dir + "/filler" + std::to_string(i);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ssize_t put = fd < 0 ? -1 : write(fd, filler.data(), filler.size());
        if (fd >= 0) close(fd);
        // A short write means the space ran out. The partial file is removed, which gives back its
        // fewer than `left` bytes.
        if (put < static_cast<ssize_t>(filler.size())) {
            unlink(name.c_str());
            return;
        }
    }
}

std::string make_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/zanpiku-test-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern becomes the new folder's name.
    if (mkdtemp(&pattern[0]) == nullptr) std::abort();
    return pattern;
}

namespace {

// With FTW_DEPTH a folder comes as FTW_DP after its contents, when rmdir can succeed. A nonzero
// result stops the walk and becomes nftw's own, which sends remove_tree to its fallback.
int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? rmdir(path) : unlink(path);
}

// A mount point as /proc/self/mounts writes it: space, tab, newline and backslash as octal.
std::string unescape_mount_point(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            // Three octal digits make one byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Every file system mounted at or below path, the deepest first.
std::vector<std::string> mounts_under(const std::string& path) {
    std::vector<std::string> found;
    std::ifstream mounts("/proc/self/mounts");
    for (std::string line; std::getline(mounts, line);) {
        std::size_t from = line.find(' ');
        if (from == std::string::npos) continue;
        std::size_t to = line.find(' ', from + 1);
        std::string point = unescape_mount_point(line.substr(from + 1, to - from - 1));
        // The added slash keeps out neighbours that merely share the start: for /tmp/a, /tmp/a/b
        // matches but /tmp/ab does not.
        if (point == path || point.compare(0, path.size() + 1, path + "/") == 0) found.push_back(point);
    }
    // A mount point inside another has the longer path, so sorting by length puts it first.
    std::sort(found.begin(), found.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return found;
}

}  // namespace

bool mount_tmpfs(const std::string& dir, const std::string& size) {
    return mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

bool remount_read_only(const std::string& dir) {
    // A remount takes the file system from the mount point alone; source and type are ignored.
    return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void remove_tree(const std::string& path) {
    // A test that stopped early may have left a file system mounted in its folder: it goes
    // first, so that nothing stays mounted and the folder can go.
    for (const std::string& point : mounts_under(path))
        if (umount2(point.c_str(), MNT_DETACH) != 0) std::perror(("umount " + point).c_str());
    // Removed in this process (most tests make and remove a folder per run); rm is the
    // fallback for what a test left unwritable.
    if (nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0) return;
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) std::perror("rm");
}

bool have_locale(const char* name) {
    // Only the character type category is loaded, and the process's current locale stays as it is.
    locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) return false;
    freelocale(l);
    return true;
}

int start_waiting_writer(const std::string& path) {
    std::fflush(nullptr);
    pid_t writer = fork();
    if (writer == 0) {
        // Ends the child by itself if the test stops before collecting it.
        alarm(120);
        int fd = open(path.c_str(), O_WRONLY);  // waits here for a reader
        _exit(fd >= 0 ? 3 : 4);
    }
    return static_cast<int>(writer);
}

bool writer_still_waits(int writer) {
    usleep(200 * 1000);  // a reader's open would have let it go on by now
    int status = 0;
    // With WNOHANG, 0 means the child has not exited, so it is still held in open; its process id
    // would mean that open returned.
    bool waits = waitpid(writer, &status, WNOHANG) == 0;
    kill(writer, SIGKILL);
    // Collects the killed child, so that no zombie is left.
    waitpid(writer, &status, 0);
    return waits;
}

int watch_opens(const std::string& path) {
    // Non-blocking, so that the read in opened_since returns at once with an error when no event
    // is queued, instead of waiting for one.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_ACCESS) < 0) {
        close(watch);
        return -1;
    }
    return watch;
}

bool opened_since(int watch) {
    char events[4096];
    bool opened = read(watch, events, sizeof events) > 0;
    close(watch);
    return opened;
}
