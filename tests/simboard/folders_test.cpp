// State folders that cannot be used, folders that fill up, and links planted in them.
#include "sim.h"
#include "sim_test.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

// Whether `err` is one line of the board's.
static bool one_line(const std::string& err) {
    return err.rfind("quorl-sim: ", 0) == 0 && err.find('\n') == err.size() - 1;
}

// Files can no longer grow past `bytes`, as on a disk that is full there.
static void limit_file_size(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(sim_test, a_state_folder_that_cannot_be_used_fails_the_open_saying_why) {
    // Tests run as root, whom no permission bit stops: each folder here fails for root too.
    // A folder on a read-only file system is not among them; no test may mount one.
    write_file(work + "/file", "x");
    fs::create_directories(work + "/lock-folder/board.lock");
    fs::create_directories(work + "/frame-folder/frame.bin");
    fs::create_directories(work + "/frame-link");
    write_file(work + "/victim", "kept");
    fs::create_symlink(work + "/victim", work + "/frame-link/frame.bin");
    const std::pair<std::string, const char*> cases[] = {
        {work + "/file", "it is not a folder"},
        {work + "/file/board", "Not a directory"},
        {"/proc/quorl-sim-test", "No such file or directory"},
        {"/proc/self", ""},
        {work + "/lock-folder", "board.lock: "},
        {work + "/frame-folder", "frame.bin: Is a directory"},
        {work + "/frame-link", "frame.bin: it is a symbolic link"},
    };
    for (auto& [folder, reason] : cases) {
        quorl_run r =
            run_quorl(work, {"--fill", "1,2,3"}, simboard_library(), {{"QUORL_SIM_DIR", folder}});
        EXPECT_EQ(r.out, cannot_open) << folder;
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_EQ(
            r.err.rfind("quorl-sim: cannot use the state folder " + folder + ": " + reason, 0), 0u)
            << r.err;
    }
    EXPECT_EQ(read_file(work + "/victim"), "kept");
    EXPECT_TRUE(fs::is_symlink(work + "/frame-link/frame.bin"));
}

TEST_F(sim_test, a_folder_the_user_may_not_write_fails_the_open) {
    // The board's files are there and writable, but no picture could replace screen.png.
    ASSERT_NE(CH341OpenDevice(0), no_board);
    CH341CloseDevice(0);
    const std::string before = file("frame.bin");
    fs::permissions(work, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(dir, fs::perms::all);
    for (const char* name : {"board.lock", "board.txt", "frame.bin", "screen.png"})
        fs::permissions(dir + "/" + name, fs::perms::all);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    std::string err;
    int status = in_child(
        [] {
            // Root writes anywhere: run as nobody.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
            return CH341OpenDevice(0) == no_board ? 0 : 1;
        },
        &err);
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "quorl-sim: cannot use the state folder " + dir + ": Permission denied\n");
    EXPECT_TRUE(file("frame.bin") == before);
}

TEST_F(sim_test, a_disk_without_room_for_the_frame_fails_the_open) {
    std::string err;
    int status = in_child(
        [] {
            limit_file_size(100000);
            return CH341OpenDevice(0) == no_board ? 0 : 1;
        },
        &err);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(one_line(err)) << err;
    EXPECT_EQ(err.rfind("quorl-sim: cannot use the state folder " + dir + ": frame.bin: ", 0), 0u)
        << err;
    // Nothing half made is left: no frame, no temporary.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"board.lock"}));
}

TEST_F(sim_test, a_picture_that_cannot_be_saved_is_said_once_and_leaves_no_file_behind) {
    ASSERT_NE(CH341OpenDevice(0), no_board);
    ASSERT_TRUE(send_frame(0, filled(9, 9, 9)));
    CH341CloseDevice(0);
    const std::string shown = file("screen.png");
    std::string err;
    // The disk fills while the board is open: the noise's picture no longer fits, though the
    // frame, whose room was taken at open, still does.
    int status = in_child(
        [] {
            limit_file_size(960000);
            if (CH341OpenDevice(0) == no_board || !send_frame(0, pattern(7))) return 1;
            CH341CloseDevice(0);
            return 0;
        },
        &err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "quorl-sim: cannot save the picture in " + dir + ": File too large\n");
    EXPECT_TRUE(file("screen.png") == shown) << "the picture changed";
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"board.lock", "board.txt", "frame.bin", "screen.png"}));
    // The frame landed all the same; the next connection shows it.
    EXPECT_TRUE(file("frame.bin") == pattern(7));
    ASSERT_NE(CH341OpenDevice(0), no_board);
    EXPECT_EQ(screen_problem(dir), "");
}

TEST_F(sim_test, links_planted_at_the_old_temporary_names_are_never_written_through) {
    write_file(work + "/victim", "kept");
    fs::create_directories(dir);
    for (const char* name : {"frame.bin.part", "board.txt.part", "screen.png.part"})
        fs::create_symlink(work + "/victim", dir + "/" + name);
    quorl_run r = run_quorl(work, {"--fill", "1,2,3"}, simboard_library());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(work + "/victim"), "kept");
    EXPECT_TRUE(file("frame.bin") == filled(1, 2, 3));
    EXPECT_EQ(screen_problem(dir), "");
}

// The next few numbers of a sequence the test can replay.
static uint32_t replayed;
static uint32_t replay() { return replayed++ * 2654435761u; }

TEST_F(sim_test, a_temporary_name_already_taken_by_a_link_is_passed_over) {
    fs::create_directories(dir);
    write_file(work + "/victim", "kept");
    // The names the first three attempts would take, each a link: to a file, and dangling.
    std::vector<std::string> taken;
    replayed = 0;
    for (int i = 0; i < 3; ++i) {
        std::string path, why;
        sim_file made;
        ASSERT_TRUE(sim_make_temporary(dir, "screen.png", replay, &path, &made, &why)) << why;
        sim_file_close(made);
        fs::remove(path);
        fs::create_symlink(i == 2 ? work + "/nowhere" : work + "/victim", path);
        taken.push_back(path);
    }
    replayed = 0;
    std::string why;
    ASSERT_TRUE(sim_replace_file(dir, "screen.png", "picture", &why, replay)) << why;
    EXPECT_EQ(file("screen.png"), "picture");
    EXPECT_EQ(read_file(work + "/victim"), "kept");
    EXPECT_FALSE(fs::exists(work + "/nowhere"));
    for (const std::string& path : taken) EXPECT_TRUE(fs::is_symlink(path)) << path;
    EXPECT_EQ(names_in(dir).size(), 4u);
    // A link in the picture's own place is replaced, never followed.
    fs::remove(dir + "/screen.png");
    fs::create_symlink(work + "/victim", dir + "/screen.png");
    ASSERT_TRUE(sim_replace_file(dir, "screen.png", "again", &why, sim_random)) << why;
    EXPECT_FALSE(fs::is_symlink(dir + "/screen.png"));
    EXPECT_EQ(read_file(work + "/victim"), "kept");
}

TEST_F(sim_test, temporaries_a_killed_program_left_are_removed_at_the_next_open) {
    ASSERT_NE(CH341OpenDevice(0), no_board);
    std::string path, why;
    sim_file made;
    ASSERT_TRUE(sim_make_temporary(dir, "screen.png", sim_random, &path, &made, &why)) << why;
    sim_file_close(made);
    CH341CloseDevice(0);
    ASSERT_TRUE(fs::exists(path));
    ASSERT_NE(CH341OpenDevice(0), no_board);
    EXPECT_FALSE(fs::exists(path));
}
