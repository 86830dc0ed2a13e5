// Frame files: output onto the file being read is refused, by whatever name it comes.
#include "testing.h"

#include "files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using frame_files = frame_folder;

#ifndef _WIN32
TEST_F(frame_files, standard_output_onto_the_input_is_refused) {
    write_all(path("a.bin"), std::vector<uint8_t>(960000, 7));
    write_all(path("b.bin"), std::vector<uint8_t>(960000, 7));
    std::string error;
    bool spared[2] = {};
    fflush(stdout);
    int saved = dup(1), fd = open(path("a.bin").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    spared[0] = file_spares_input(path("a.bin"), "-", &error);
    spared[1] = file_spares_input(path("b.bin"), "-", &error);
    dup2(saved, 1);
    close(fd);
    close(saved);
    EXPECT_FALSE(spared[0]);
    EXPECT_TRUE(spared[1]);
    EXPECT_EQ(error, "standard output: is " + path("a.bin") +
                         ", the file being read; write to another name, so that it is kept");
    // A device is no file to keep: /dev/null in and out is no overwrite.
    EXPECT_TRUE(file_spares_input("/dev/null", "/dev/null", &error));
}
#endif
