// The built program in folders other users may write in: a link they planted is not followed,
// a list never gives anyone more access than its source (mode, group, ACL), a socket at a list's
// name fails the file. The other user is nobody (65534); giving files to it needs root.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "process_runner.h"
#include "program_fixture.h"
#include "test_support.h"
#include "transcript.h"

namespace {

const uid_t other_user = 65534;
const std::string& banner = banner_utf8;

// The access ACL of a file as getfacl prints its entries (no header lines), or "" for none.
std::string acl_of(const std::string& file) {
    run_result r = run_command({"getfacl", "--omit-header", "--absolute-names", "--numeric", file});
    return r.status == 0 ? r.out : "getfacl failed: " + r.err;
}

bool has_acl(const std::string& file) {
    return getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

mode_t mode_of(const std::string& file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

gid_t group_of(const std::string& file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

class Neighbours : public Program {
protected:
    void SetUp() override {
        Program::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
        // Another user works in the folder too (a shared folder, sticky like /tmp).
        ASSERT_EQ(0, chmod(dir.c_str(), 01777));
    }
};

// A private file's addresses, and a link to it planted by another user in a shared folder: the
// run fails that file rather than follow the link, and leaves no list the planter could read.
// The user's own links and root's are followed, and so is a folder link on the way, whoever made
// it; a link planted to a file that never ends is not read either.
TEST_F(Neighbours, LinkOfAnotherUserIsNotFollowed) {
    write_bytes(path("creds.txt"), "http://alice:S3cretPw@intranet.example/admin ");
    ASSERT_EQ(0, chmod(path("creds.txt").c_str(), 0600));
    ASSERT_EQ(0, symlink(path("creds.txt").c_str(), path("notes.txt").c_str()));
    ASSERT_EQ(0, lchown(path("notes.txt").c_str(), other_user, other_user));
    ASSERT_EQ(0, symlink("/dev/zero", path("zero.txt").c_str()));
    ASSERT_EQ(0, lchown(path("zero.txt").c_str(), other_user, other_user));
    ASSERT_EQ(0, symlink("creds.txt", path("mine.txt").c_str()));
    ASSERT_EQ(0, mkdir(path("sub").c_str(), 0755));
    write_bytes(path("sub/page.txt"), "ftp://page ");
    ASSERT_EQ(0, symlink(path("sub").c_str(), path("linked").c_str()));
    ASSERT_EQ(0, lchown(path("linked").c_str(), other_user, other_user));
    run_result r = run({path("notes.txt"), path("zero.txt"), path("mine.txt"), path("linked/page.txt")});
    EXPECT_BYTES("", banner + path("notes.txt") + "\n" + open_failed(path("notes.txt")) + path("zero.txt") + "\n" +
                         open_failed(path("zero.txt")) + path("mine.txt") + "\n" + path("linked/page.txt") + "\n" +
                         successes(2) + failures(2) + "\n",
                 r.out);
    EXPECT_NE(0, access(path("notes.lst").c_str(), F_OK)) << "the planted link was followed";
    EXPECT_EQ("http://alice:S3cretPw@intranet.example/admin\r\n", read_bytes(path("mine.lst")));
    EXPECT_EQ(0600, mode_of(path("mine.lst")));
    EXPECT_EQ("ftp://page\r\n", read_bytes(path("sub/page.lst")));
}

// Run as the other user: root's links are followed, as the kernel's own rule for sticky folders
// does; the user's own too.
TEST_F(Neighbours, LinksOfRootAndOfTheUserAreFollowed) {
    write_bytes(path("page.txt"), "mms://shared ");
    ASSERT_EQ(0, chmod(path("page.txt").c_str(), 0644));
    ASSERT_EQ(0, symlink("page.txt", path("root.txt").c_str()));
    ASSERT_EQ(0, symlink("page.txt", path("own.txt").c_str()));
    ASSERT_EQ(0, lchown(path("own.txt").c_str(), other_user, other_user));
    run_options options;
    options.as_nobody = true;
    run_result r = run({path("root.txt"), path("own.txt")}, "C.UTF-8", options);
    EXPECT_BYTES("", banner + path("root.txt") + "\n" + path("own.txt") + "\n" + successes(2) + "\n", r.out);
    EXPECT_EQ("mms://shared\r\n", read_bytes(path("root.lst")));
    EXPECT_EQ("mms://shared\r\n", read_bytes(path("own.lst")));
}

// Every hop of a source's links passes the rule the first passes. The user (nobody here) keeps
// private notes in a folder only they may enter; in the shared folder their own links lead on
// through links of another user (a planter, uid 65533): one replaces the file the user's link
// names with a link to the notes, one is a folder link into the private folder. Neither is
// followed, and no list the planter could read is made. A chain of the user's own links, and one
// through root's, still converts.
TEST_F(Neighbours, EveryHopOfALinkChainPassesTheRule) {
    const uid_t user = other_user, planter = 65533;
    ASSERT_EQ(0, mkdir(path("docs").c_str(), 0700));
    write_bytes(path("docs/creds.txt"), "http://alice:S3cretPw@intranet.example/admin ");
    write_bytes(path("page.txt"), "ftp://page ");
    for (const char* f : {"docs", "docs/creds.txt", "page.txt"}) ASSERT_EQ(0, chown(path(f).c_str(), user, user));
    ASSERT_EQ(0, chmod(path("docs/creds.txt").c_str(), 0600));
    struct planted {
        const char* name;
        std::string target;
        uid_t owner;
    } links[] = {
        {"notes.txt", "team-notes.txt", user},    {"team-notes.txt", path("docs/creds.txt"), planter},
        {"todo.txt", "team/creds.txt", user},     {"team", path("docs"), planter},
        {"mine.txt", "mine2.txt", user},          {"mine2.txt", "docs/creds.txt", user},
        {"via-root.txt", "root-link", user},      {"root-link", "page.txt", 0},
    };
    for (const planted& l : links) {
        ASSERT_EQ(0, symlink(l.target.c_str(), path(l.name).c_str())) << l.name;
        ASSERT_EQ(0, lchown(path(l.name).c_str(), l.owner, l.owner)) << l.name;
    }
    run_options options;
    options.as_nobody = true;
    run_result r = run({path("notes.txt"), path("todo.txt"), path("mine.txt"), path("via-root.txt")}, "C.UTF-8", options);
    EXPECT_BYTES("", banner + path("notes.txt") + "\n" + open_failed(path("notes.txt")) + path("todo.txt") + "\n" +
                         open_failed(path("todo.txt")) + path("mine.txt") + "\n" + path("via-root.txt") + "\n" +
                         successes(2) + failures(2) + "\n",
                 r.out);
    EXPECT_NE(0, access(path("notes.lst").c_str(), F_OK)) << "a planted link on the way was followed";
    EXPECT_NE(0, access(path("todo.lst").c_str(), F_OK)) << "a planted folder link on the way was followed";
    EXPECT_EQ("http://alice:S3cretPw@intranet.example/admin\r\n", read_bytes(path("mine.lst")));
    EXPECT_EQ(0600, mode_of(path("mine.lst")));
    EXPECT_EQ("ftp://page\r\n", read_bytes(path("via-root.lst")));
}

// A chain longer than the kernel allows (40 hops) fails the file, as a loop does.
TEST_F(Neighbours, LinkChainsAndLoopsEnd) {
    write_bytes(path("page.txt"), "ftp://page ");
    ASSERT_EQ(0, symlink("page.txt", path("l0").c_str()));
    for (int i = 1; i <= 41; ++i)
        ASSERT_EQ(0, symlink(("l" + std::to_string(i - 1)).c_str(), path("l" + std::to_string(i)).c_str()));
    ASSERT_EQ(0, symlink("loop2.txt", path("loop1.txt").c_str()));
    ASSERT_EQ(0, symlink("loop1.txt", path("loop2.txt").c_str()));
    run_result r = run({path("l39"), path("l41"), path("loop1.txt")});
    EXPECT_BYTES("", banner + path("l39") + "\n" + path("l41") + "\n" + open_failed(path("l41")) + path("loop1.txt") +
                         "\n" + open_failed(path("loop1.txt")) + successes(1) + failures(2) + "\n",
                 r.out);
    EXPECT_EQ("ftp://page\r\n", read_bytes(path("l39.lst")));
}

// The list's group is the source's where the user may give it; where not, its group bits are no
// wider than what the source grants others. In a setgid folder the list would otherwise take the
// folder's group, whose members may not read the source.
TEST_F(Neighbours, ListTakesTheSourcesGroupOrNoGroupAccess) {
    const gid_t folder_group = 4242, source_group = 4243;
    ASSERT_EQ(0, mkdir(path("team").c_str(), 0777));
    ASSERT_EQ(0, chown(path("team").c_str(), 0, folder_group));
    ASSERT_EQ(0, chmod(path("team").c_str(), 02777));
    struct group_case {
        const char* name;
        mode_t source_mode;
        bool as_other;  // run as the other user, who is in neither group
        gid_t list_group;
        mode_t list_mode;
    };
    const group_case cases[] = {
        {"root gives the source's group", 0640, false, source_group, 0640},
        {"no group of the user's: no group access", 0640, true, folder_group, 0600},
        {"no group of the user's: what others may", 0644, true, folder_group, 0644},
        {"execute bits are never given", 0755, false, source_group, 0644},
    };
    for (const group_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = path(std::string("team/") + c.name + ".txt");
        write_bytes(source, "http://hr.example/salaries ");
        ASSERT_EQ(0, chown(source.c_str(), c.as_other ? other_user : 0, source_group));
        ASSERT_EQ(0, chmod(source.c_str(), c.source_mode));
        run_options options;
        options.as_nobody = c.as_other;
        std::vector<std::string> argv = {"sh", "-c", "umask 022; exec \"$@\"", "sh"};
        argv.push_back(c.as_other ? program_everyone_can_run() : program);
        argv.push_back(source);
        run_result r = run_command(argv, options);
        EXPECT_EQ(0, r.status) << r.out;
        const std::string list = path(std::string("team/") + c.name + ".lst");
        EXPECT_EQ(c.list_group, group_of(list));
        EXPECT_EQ(c.list_mode, mode_of(list)) << std::oct << mode_of(list);
    }
}

// A folder's default ACL gives a list no entry its source lacks; a source's own ACL goes to its
// list, a denial included.
TEST_F(Neighbours, ListHasTheSourcesAclAndNoOther) {
    ASSERT_EQ(0, mkdir(path("acl").c_str(), 0755));
    run_result set = run_command({"setfacl", "-d", "-m", "u:65534:rw", path("acl")});
    ASSERT_EQ(0, set.status) << "setfacl: " << set.err;
    write_bytes(path("acl/plain.txt"), "http://plain ");
    ASSERT_EQ(0, chmod(path("acl/plain.txt").c_str(), 0640));
    // A file created in the folder has the default's entry; take it away from this source.
    ASSERT_EQ(0, run_command({"setfacl", "-b", path("acl/plain.txt")}).status);
    ASSERT_FALSE(has_acl(path("acl/plain.txt")));
    write_bytes(path("acl/denied.txt"), "http://denied ");
    ASSERT_EQ(0, run_command({"setfacl", "-b", "-m", "u::rw,g::r,o::r,u:65534:---,m::r", path("acl/denied.txt")}).status);
    write_bytes(path("acl/granted.txt"), "http://granted ");
    ASSERT_EQ(0, run_command({"setfacl", "-b", "-m", "u::rw,g::-,o::-,u:1:r,m::r", path("acl/granted.txt")}).status);
    run_result r = run({path("acl/plain.txt"), path("acl/denied.txt"), path("acl/granted.txt")});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_FALSE(has_acl(path("acl/plain.lst"))) << "the folder's default ACL reached the list:\n"
                                                 << acl_of(path("acl/plain.lst"));
    EXPECT_EQ(0640, mode_of(path("acl/plain.lst")));
    EXPECT_EQ(acl_of(path("acl/denied.txt")), acl_of(path("acl/denied.lst")));
    EXPECT_EQ(acl_of(path("acl/granted.txt")), acl_of(path("acl/granted.lst")));
}

// A socket at a list's name is no file: the name fails, as a folder there does.
TEST_F(Program, SocketAtTheListsNameFailsTheFile) {
    write_bytes(path("page.html"), "http://x ");
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string name = path("page.lst");
    ASSERT_LT(name.size(), sizeof address.sun_path);
    name.copy(address.sun_path, name.size());
    ASSERT_EQ(0, bind(s, reinterpret_cast<struct sockaddr*>(&address), sizeof address));
    run_result r = run({path("page.html")});
    close(s);
    EXPECT_BYTES("", banner + path("page.html") + "\n" + open_failed(path("page.lst")) + failures(1) + "\n", r.out);
    EXPECT_NE(0, access(path("page(2).lst").c_str(), F_OK));
}

}  // namespace
