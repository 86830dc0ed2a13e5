// Where frames and pictures go: replaced whole beside the file a link leads to, written into
// devices and FIFOs. Links, devices, FIFOs and permissions are POSIX cases, skipped on Windows.
#include "testing.h"

#include "files.h"

#include <string.h>

#include <algorithm>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <thread>
#endif

using frame_output = frame_folder;

// The error of a write, "" when it succeeded.
static std::string write_whole(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string error;
    return file_write_whole(path, bytes.data(), bytes.size(), &error) ? "" : error;
}

TEST_F(frame_output, longest_names_fit) {
    // The system's limit for one name; a temporary name built from it would not fit.
    std::string name(255, 'n');
    // The first write creates the file and the second replaces it, so both paths meet the long
    // name. The listing then shows that no temporary file stays behind.
    ASSERT_EQ(write_whole(path(name), numbered(1000, 1)), "");
    ASSERT_EQ(write_whole(path(name), numbered(2000, 2)), "");
    EXPECT_EQ(read_all(path(name)), numbered(2000, 2));
    EXPECT_EQ(listing(), std::vector<std::string>({name}));
}

#ifndef _WIN32

TEST_F(frame_output, replaced_files_keep_their_mode_and_new_ones_follow_the_umask) {
    // The mask belongs to the whole process, so it is restored before the first assertion that
    // could leave the test early. New files get 0666 without the bits of 027, which is 0640, while
    // the 0600 file must not be widened to that.
    mode_t old_mask = umask(027);
    write_all(path("private.bin"), {1});
    chmod(path("private.bin").c_str(), 0600);
    EXPECT_EQ(write_whole(path("private.bin"), numbered(100, 3)), "");
    EXPECT_EQ(write_whole(path("new.bin"), numbered(100, 4)), "");
    umask(old_mask);
    struct stat kept, made;
    ASSERT_EQ(stat(path("private.bin").c_str(), &kept), 0);
    ASSERT_EQ(stat(path("new.bin").c_str(), &made), 0);
    // st_mode also holds the file type; 07777 keeps only the permission bits and the set-id and
    // sticky bits.
    EXPECT_EQ(kept.st_mode & 07777, 0600u);
    EXPECT_EQ(made.st_mode & 07777, 0640u);
    EXPECT_EQ(read_all(path("private.bin")), numbered(100, 3));
    EXPECT_EQ(listing(), std::vector<std::string>({"new.bin", "private.bin"}));
}

// lstat looks at the link itself, where stat would follow it and report the target. A missing path
// counts as no link.
static bool is_link(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

TEST_F(frame_output, symbolic_links_lead_to_the_file_they_name) {
    fs::create_directories(path("sub"));
    write_all(path("real.bin"), {1, 2, 3});
    write_all(path("chained.bin"), {1, 2, 3});
    write_all(path("absolute.bin"), {1, 2, 3});
    // Each relative link is read from its own folder.
    fs::create_symlink("real.bin", path("link"));
    fs::create_symlink("../chained.bin", path("sub/hop"));
    fs::create_symlink("sub/hop", path("chain"));
    fs::create_symlink(path("absolute.bin"), path("absolute"));
    fs::create_symlink("sub/new.bin", path("dangling"));
    // The chain runs from chain to sub/hop to ../chained.bin, which is read from sub and so ends
    // beside chain. The dangling link names a file that does not exist in a folder that does, so
    // writing through it creates the file.
    struct link_case {
        const char *link, *file;
    } cases[] = {
        {"link", "real.bin"},
        {"chain", "chained.bin"},
        {"absolute", "absolute.bin"},
        {"dangling", "sub/new.bin"},
    };
    // Each case writes different bytes, so content left by an earlier one cannot pass for its own.
    uint8_t start = 10;
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(write_whole(path(c.link), numbered(5000, start)), "");
        EXPECT_TRUE(is_link(path(c.link)));
        EXPECT_EQ(read_all(path(c.file)), numbered(5000, start));
        ++start;
    }
    // The link in the middle of the chain must survive as well, not only the one that was named.
    EXPECT_TRUE(is_link(path("sub/hop")));
    EXPECT_EQ(listing(),
              std::vector<std::string>({"absolute", "absolute.bin", "chain", "chained.bin",
                                        "dangling", "link", "real.bin", "sub"}));
    std::vector<std::string> sub;
    for (const auto& entry : fs::directory_iterator(path("sub")))
        sub.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing. This
    // folder is checked because a temporary file for a target in it could be left here.
    std::sort(sub.begin(), sub.end());
    EXPECT_EQ(sub, std::vector<std::string>({"hop", "new.bin"}));
}

TEST_F(frame_output, links_that_lead_nowhere_usable_are_errors) {
    fs::create_directories(path("sub"));
    fs::create_symlink("missing/new.bin", path("nowhere"));
    fs::create_symlink("sub", path("to-folder"));
    fs::create_symlink("loop", path("loop"));
    // One link needs a folder that does not exist, one ends at a folder and one names itself,
    // which the system reports as too many symbolic links.
    struct bad {
        const char *link, *mention;
    } cases[] = {
        {"nowhere", "missing/"},
        {"to-folder", "is a folder"},
        {"loop", "symbolic links"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.link);
        std::string error = write_whole(path(c.link), numbered(10, 1));
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the path the caller gave, not with the link's target.
        EXPECT_EQ(error.rfind(path(c.link) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_TRUE(is_link(path(c.link)));
    }
    // A refused write leaves nothing behind, neither beside the links nor in the folder one of
    // them leads to.
    EXPECT_EQ(listing(), std::vector<std::string>({"loop", "nowhere", "sub", "to-folder"}));
    EXPECT_TRUE(fs::is_empty(path("sub")));
}

#ifdef __linux__
// /dev/stdout is such a link: it names an open file, which is written into, not replaced.
TEST_F(frame_output, links_of_the_system_to_an_open_file) {
    // Longer than the 3000 bytes written later, so a file that was overwritten but not shortened
    // would show its old tail.
    write_all(path("sink.bin"), numbered(9000, 1));
    // Must stay open until the write is done, since the entry under /proc/self/fd exists only as
    // long as the descriptor does.
    int fd = open(path("sink.bin").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    struct stat before, after;
    ASSERT_EQ(fstat(fd, &before), 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(fd), path("standard"));
    EXPECT_EQ(write_whole(path("standard"), numbered(3000, 2)), "");
    close(fd);
    ASSERT_EQ(stat(path("sink.bin").c_str(), &after), 0);
    // The same inode number shows that the open file itself was written; a new file renamed over
    // it would have another.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_all(path("sink.bin")), numbered(3000, 2));
    EXPECT_TRUE(is_link(path("standard")));
    EXPECT_EQ(listing(), std::vector<std::string>({"sink.bin", "standard"}));
}
#endif

TEST_F(frame_output, devices_are_written_into_not_replaced) {
    // Made here, so that nothing of the system's own /dev is at stake.
    struct device_case {
        const char* name;
        // On Linux, character devices with major number 1 include null at minor 3 and full at
        // minor 7. The first accepts and discards everything, the second fails each write for lack
        // of space.
        unsigned minor;
        const char* error;
    } cases[] = {{"null", 3, ""}, {"full", 7, "No space left on device"}};
    for (const device_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creating device nodes takes privileges that a test run often lacks, so the test is
        // skipped then, not failed.
        if (mknod(path(c.name).c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0)
            GTEST_SKIP() << "cannot make a device here: " << strerror(errno);
        // A node can be made and still not open, for example on a file system mounted without
        // device support, so this is tried before the write is judged.
        int probe = open(path(c.name).c_str(), O_WRONLY);
        if (probe < 0) GTEST_SKIP() << "devices cannot be opened here: " << strerror(errno);
        close(probe);
        std::string error = write_whole(path(c.name), numbered(960000, 1));
        // An empty text in the table means that the write has to succeed.
        if (*c.error) {
            EXPECT_EQ(error.rfind(path(c.name) + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
        struct stat status;
        // Had the device been replaced by a regular file, the write would still succeed for null;
        // only the node's type tells the two apart.
        ASSERT_EQ(lstat(path(c.name).c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
    EXPECT_EQ(listing(), std::vector<std::string>({"full", "null"}));
}

TEST_F(frame_output, a_fifo_gets_the_bytes) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    // More than a pipe holds, so the writer waits on the reader.
    std::vector<uint8_t> bytes = numbered(3 << 20, 5), got;
    // The reader has to run in its own thread and start before the write, because opening a FIFO
    // for writing normally waits for a reader. The vector is shared without a lock, so the test
    // looks at it only after join.
    std::thread reader([&] {
        // Without waiting for a writer, which would never come were the FIFO replaced.
        int fd = open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
        uint8_t chunk[65536];
        struct pollfd ready = {fd, POLLIN, 0};
        // Each wait is limited to 20 seconds, so the thread ends even if no data ever comes. A
        // read of 0 means the writer has closed its end; EAGAIN only means nothing is there yet,
        // and the loop waits again.
        for (ssize_t n; fd >= 0 && poll(&ready, 1, 20000) == 1;) {
            if ((n = read(fd, chunk, sizeof chunk)) > 0) got.insert(got.end(), chunk, chunk + n);
            if (n == 0 || (n < 0 && errno != EAGAIN)) break;
        }
        if (fd >= 0) close(fd);
    });
    EXPECT_EQ(write_whole(path("pipe"), bytes), "");
    reader.join();
    EXPECT_TRUE(got == bytes) << got.size() << " bytes read";
    struct stat status;
    ASSERT_EQ(lstat(path("pipe").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(listing(), std::vector<std::string>({"pipe"}));
}

#endif
