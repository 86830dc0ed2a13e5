// Times quorl-frame encode of a 4000x3000 photo-like JPEG against ffmpeg doing the same job
// (decode, area-scale to 800x600, letterbox, 5-6-5 little-endian), in the same run, and prints
// the ratio and each one's peak memory. Usage: frame_bench FOLDER [RUNS]
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

extern char** environ;

// Sky, hills, a sun, houses with hard edges, and grain: smooth areas, edges and noise.
static std::vector<uint8_t> photo(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    uint32_t grain = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            double hill = 0.62 + 0.08 * std::sin(u * 9.0) + 0.03 * std::sin(u * 37.0 + 1.0);
            double r, g, b;
            if (v < hill) {
                r = 70 + 120 * v;
                g = 120 + 100 * v;
                b = 230 - 40 * v;
                double d = std::hypot(u - 0.75, (v - 0.2) * height / width);
                if (d < 0.05)
                    r = g = b = 250;
                else if (d < 0.12)
                    r += 60 * (0.12 - d) / 0.07, g += 40 * (0.12 - d) / 0.07;
            } else {
                double shade = 0.5 + 0.5 * std::sin(u * 200.0) * std::sin(v * 150.0);
                r = 40 + 50 * shade;
                g = 110 + 70 * shade * (1 - v);
                b = 30 + 20 * shade;
            }
            int house = x / 500;
            if (house % 2 == 1 && v > hill - 0.15 && v < hill + 0.05 && x % 500 > 100 &&
                x % 500 < 400) {
                r = 180 + 20 * (house % 3);
                g = 60;
                b = 50;
            }
            grain = grain * 1664525u + 1013904223u;
            double noise = int(grain >> 26) - 32;
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(std::clamp(r + noise * 0.4, 0.0, 255.0));
            p[1] = uint8_t(std::clamp(g + noise * 0.4, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(b + noise * 0.4, 0.0, 255.0));
        }
    }
    return rgb;
}

struct measure {
    double seconds, cpu_seconds;
    long peak_kib;
    int status;
};

static measure run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    measure m{0, 0, 0, -1};
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return m;
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peak_kib = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

struct tool {
    const char* name;
    std::vector<std::string> command;
    std::vector<measure> runs;
};

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: frame_bench FOLDER [RUNS]\n");
        return 2;
    }
    std::string folder = argv[1];
    int runs = argc > 2 ? atoi(argv[2]) : 7;
    mkdir(folder.c_str(), 0777);
    std::string jpg = folder + "/photo.jpg";
    struct stat info {};
    if (stat(jpg.c_str(), &info) != 0) {
        std::vector<uint8_t> rgb = photo(4000, 3000);
        if (!stbi_write_jpg(jpg.c_str(), 4000, 3000, 3, rgb.data(), 90)) {
            fprintf(stderr, "frame_bench: cannot write %s\n", jpg.c_str());
            return 1;
        }
        stat(jpg.c_str(), &info);
    }
    printf("picture: 4000x3000 JPEG, quality 90, %.1f MB; %d runs each, medians\n",
           info.st_size / 1e6, runs);
    const std::string scale = "scale=800:600:force_original_aspect_ratio=decrease:flags=area,"
                              "pad=800:600:(ow-iw)/2:(oh-ih)/2";
    std::vector<tool> tools = {
        {"quorl-frame encode", {QUORL_FRAME_EXE, "encode", jpg, folder + "/fs.bin"}, {}},
        {"quorl-frame encode --dither none",
         {QUORL_FRAME_EXE, "encode", "--dither", "none", jpg, folder + "/none.bin"},
         {}},
        {"ffmpeg",
         {"ffmpeg", "-v", "error", "-y", "-i", jpg, "-vf", scale, "-pix_fmt", "rgb565le", "-f",
          "rawvideo", folder + "/ffmpeg.bin"},
         {}},
        {"ffmpeg -threads 1",
         {"ffmpeg", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1", "-i", jpg, "-vf",
          scale, "-pix_fmt", "rgb565le", "-f", "rawvideo", folder + "/ffmpeg1.bin"},
         {}},
    };
    // Interleaved, so that a busy moment of the machine falls on all of them alike.
    for (int r = 0; r < runs; ++r) {
        for (tool& t : tools) {
            measure m = run(t.command);
            if (m.status != 0) {
                fprintf(stderr, "frame_bench: %s failed (status %d)\n", t.name, m.status);
                return 1;
            }
            t.runs.push_back(m);
        }
    }
    std::vector<double> walls;
    for (const tool& t : tools) {
        std::vector<double> wall;
        for (const measure& m : t.runs) wall.push_back(m.seconds);
        walls.push_back(median(wall));
    }
    double ffmpeg = walls[2]; // plain ffmpeg, as users run it
    printf("%-34s %9s %9s %10s %14s\n", "", "wall s", "cpu s", "peak MiB", "wall / ffmpeg");
    for (size_t i = 0; i < tools.size(); ++i) {
        std::vector<double> cpu;
        long peak = 0;
        for (const measure& m : tools[i].runs) {
            cpu.push_back(m.cpu_seconds);
            peak = std::max(peak, m.peak_kib);
        }
        printf("%-34s %9.3f %9.3f %10.1f %14.2f\n", tools[i].name, walls[i], median(cpu),
               peak / 1024.0, walls[i] / ffmpeg);
    }
    return 0;
}
