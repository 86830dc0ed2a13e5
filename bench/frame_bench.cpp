// Times quorl-frame encode against its peers doing the same job (decode, area-scale to 800x600,
// letterbox, into a file): ffmpeg, one thread and as many as it likes, and vips thumbnail; all
// in the same run, interleaved, on JPEGs from the panel's size to 6000x4000, PNGs (RGB and RGBA),
// WebP (lossy and lossless) and a GIF. Against each decoder's own floor too, both writing into
// /dev/null: libjpeg-turbo's djpeg at the scale quorl-frame picks, and for the other formats the
// library decoding the file alone as quorl-frame needs it, in a process of this program's own
// (--decode FILE). Prints wall time, CPU time and peak memory of each, the ratios and whether
// each picture meets its goal; then quorl-frame's on a hostile
// set, small files that claim 16384x4096 pixels, each of which must stay under the memory budget
// or be refused before it allocates.
// Usage: frame_bench FOLDER [RUNS [QUORL_FRAME]]   (another build's quorl-frame to compare)
#include "codecs.h"

#include <gif_lib.h>
#include <spng.h>
#include <webp/decode.h>

#include <fcntl.h>
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

// Sky, hills, a sun, houses with hard edges, and grain of the given strength.
static test_picture photo(unsigned width, unsigned height, double grain_strength) {
    test_picture p{width, height, 3, std::vector<uint8_t>(size_t{width} * height * 3)};
    uint32_t grain = 12345;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            double hill = 0.62 + 0.08 * sin(u * 9.0) + 0.03 * sin(u * 37.0 + 1.0);
            double r, g, b;
            if (v < hill) {
                r = 70 + 120 * v;
                g = 120 + 100 * v;
                b = 230 - 40 * v;
                double d = hypot(u - 0.75, (v - 0.2) * height / width);
                if (d < 0.05) {
                    r = g = b = 250;
                } else if (d < 0.12) {
                    r += 60 * (0.12 - d) / 0.07;
                    g += 40 * (0.12 - d) / 0.07;
                }
            } else {
                double shade = 0.5 + 0.5 * sin(u * 200.0) * sin(v * 150.0);
                r = 40 + 50 * shade;
                g = 110 + 70 * shade * (1 - v);
                b = 30 + 20 * shade;
            }
            unsigned house = x * 8 / width;
            if (house % 2 == 1 && v > hill - 0.15 && v < hill + 0.05 &&
                x * 8 % width > width / 40 && x * 8 % width < width * 3 / 40) {
                r = 180 + 20 * (house % 3);
                g = 60;
                b = 50;
            }
            uint8_t* px = &p.pixels[(size_t{y} * width + x) * 3];
            double level[3] = {r, g, b};
            for (int c = 0; c < 3; ++c) {
                grain = grain * 1664525u + 1013904223u;
                double noise = (int(grain >> 24) - 128) / 128.0 * grain_strength;
                px[c] = uint8_t(std::clamp(level[c] + noise, 0.0, 255.0));
            }
        }
    }
    return p;
}

struct measure {
    double seconds, cpu_seconds;
    long peak_kib;
    int status;
};

// `errors`, when given, takes the command's standard error.
static measure run(const std::vector<std::string>& command, const char* errors = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    measure m{0, 0, 0, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errors)
        posix_spawn_file_actions_addopen(&actions, 2, errors, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return m;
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
    std::string name;
    std::vector<std::string> command;
    std::vector<measure> runs;
};

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

enum picture_kind { kind_jpeg, kind_png, kind_webp, kind_gif };
struct picture {
    const char* name;
    std::string file;
    unsigned width, height;
    picture_kind kind;
};

static bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

static double megabytes(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_size / 1e6;
}

static long file_bytes(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return long(info.st_size);
}

static void save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The M/8 that quorl-frame decodes a contained picture at, for djpeg.
static unsigned scale_for(unsigned width, unsigned height) {
    double s = std::min(800.0 / width, 600.0 / height);
    double out_w = std::min(800.0, std::round(width * s)),
           out_h = std::min(600.0, std::round(height * s));
    double least = std::max(out_w / width, out_h / height);
    return unsigned(std::clamp(ceil(least * 8 - 1e-9), 1.0, 8.0));
}

static std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// quorl-frame encode on each hostile picture, in a process of its own: whether it made a frame
// or refused, its time, and its peak memory against the default budget. The pictures are made,
// and listed with what each is, by a child: made here, they would count in every child's peak.
static int hostile_set(const std::string& folder, int runs, const std::string& program) {
    std::string listing = folder + "/hostile/list.txt";
    if (!exists(listing)) {
        mkdir((folder + "/hostile").c_str(), 0777);
        pid_t maker = fork();
        if (maker == 0) {
            std::ofstream list(listing + ".part");
            for (const hostile_picture& h : hostile_pictures()) {
                save(folder + "/hostile/" + h.name, h.file);
                list << h.name << "\t" << h.what << "\n";
            }
            list.close();
            _exit(rename((listing + ".part").c_str(), listing.c_str()) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(maker, &status, 0);
        if (maker < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "frame_bench: the hostile set cannot be made in %s\n", folder.c_str());
            return 1;
        }
    }
    printf("\nhostile set: files that claim 16384x4096 pixels; quorl-frame encode, %d runs, "
           "the budget 256 MiB\n\n",
           runs);
    printf("%-40s %9s %8s %8s %9s\n", "", "bytes", "status", "wall s", "peak MiB");
    std::vector<std::string> refusals;
    std::ifstream list(listing);
    for (std::string name, what; std::getline(list, name, '\t') && std::getline(list, what);) {
        std::string file = folder + "/hostile/" + name, errors = folder + "/hostile.err";
        std::vector<double> wall;
        long peak = 0;
        int status = 0;
        for (int r = 0; r < runs; ++r) {
            measure m = run({program, "encode", file, folder + "/h.bin"}, errors.c_str());
            wall.push_back(m.seconds);
            peak = std::max(peak, m.peak_kib);
            status = m.status;
        }
        const char* said = status == 0 ? "frame" : status == 1 ? "refused" : "crashed";
        printf("  %-38s %9ld %8s %8.3f %9.1f\n", what.c_str(), file_bytes(file), said, median(wall),
               peak / 1024.0);
        if (status != 0) refusals.push_back(name + ": " + first_line(errors));
    }
    printf("\n");
    for (const std::string& line : refusals) printf("  %s\n", line.c_str());
    return 0;
}

// The file decoded by its format's library as quorl-frame needs it and nothing more: the floor
// under quorl-frame. PNG and GIF row by row into one row, as they stream; WebP at the size the
// panel's fit needs, as libwebp scales while it decodes, RGB unless the picture has alpha.
static int png_rows(const std::vector<uint8_t>& file) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    spng_ihdr ihdr{};
    bool alpha = spng_get_ihdr(ctx, &ihdr) == 0 && (ihdr.color_type & 4) != 0;
    int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    std::vector<uint8_t> row(size_t{ihdr.width} * (alpha ? 4 : 3));
    int status =
        spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    while (status == 0) status = spng_decode_row(ctx, row.data(), row.size());
    spng_ctx_free(ctx);
    return status == SPNG_EOI ? 0 : 1;
}

static int webp_fitted(const std::vector<uint8_t>& file) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(file.data(), file.size(), &config.input) != VP8_STATUS_OK)
        return 1;
    int w = config.input.width, h = config.input.height;
    double scale = std::min(1.0, std::min(800.0 / w, 600.0 / h));
    config.options.use_threads = 1;
    config.options.use_scaling = scale < 1;
    config.options.scaled_width = std::max(1, int(lround(w * scale)));
    config.options.scaled_height = std::max(1, int(lround(h * scale)));
    config.output.colorspace = config.input.has_alpha ? MODE_RGBA : MODE_RGB;
    bool decoded = WebPDecode(file.data(), file.size(), &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    return decoded ? 0 : 1;
}

static int gif_rows(const std::vector<uint8_t>& file) {
    gif_memory reading{&file, 0};
    int code = 0;
    GifFileType* gif = gif_open(&reading, &code);
    if (!gif) return 1;
    GifRecordType record;
    bool ok = false;
    while (DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
        if (record == EXTENSION_RECORD_TYPE) {
            int kind;
            GifByteType* block;
            if (DGifGetExtension(gif, &kind, &block) != GIF_OK) break;
            while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {}
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            std::vector<GifPixelType> line(size_t(gif->Image.Width));
            ok = true;
            for (int y = 0; y < gif->Image.Height && ok; ++y)
                ok = DGifGetLine(gif, line.data(), gif->Image.Width) == GIF_OK;
            break; // the first picture is the still one
        }
    }
    DGifCloseFile(gif, &code);
    return ok ? 0 : 1;
}

static int decode_alone(const std::string& path) {
    // Read in one go, as quorl-frame maps or reads a file, not a byte at a time.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> file(size_t(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(file.data()), std::streamsize(file.size()));
    if (file.size() >= 4 && memcmp(file.data(), "\x89PNG", 4) == 0) return png_rows(file);
    if (file.size() >= 12 && memcmp(file.data() + 8, "WEBP", 4) == 0) return webp_fitted(file);
    if (file.size() >= 3 && memcmp(file.data(), "GIF", 3) == 0) return gif_rows(file);
    return 1;
}

// A GIF's indices: the colour cut to 3, 3 and 2 bits, and the palette that gives them back.
static std::vector<uint8_t> gif_of(const test_picture& p) {
    test_picture indices{p.width, p.height, 1, std::vector<uint8_t>(size_t{p.width} * p.height)};
    for (size_t i = 0; i < indices.pixels.size(); ++i) {
        const uint8_t* c = &p.pixels[3 * i];
        indices.pixels[i] = uint8_t((c[0] & 0xE0) | (c[1] & 0xE0) >> 3 | c[2] >> 6);
    }
    std::vector<uint8_t> palette(768);
    for (unsigned i = 0; i < 256; ++i) {
        palette[3 * i] = uint8_t((i & 0xE0) | 0x10);
        palette[3 * i + 1] = uint8_t((i << 3 & 0xE0) | 0x10);
        palette[3 * i + 2] = uint8_t((i << 6 & 0xC0) | 0x20);
    }
    return gif_file(indices, palette, gif_options());
}

// The photo with alpha falling from opaque at the top to clear at the bottom, and a clear hole.
static test_picture with_alpha(const test_picture& p) {
    test_picture out{p.width, p.height, 4, std::vector<uint8_t>(size_t{p.width} * p.height * 4)};
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            size_t i = size_t{y} * p.width + x;
            memcpy(&out.pixels[4 * i], &p.pixels[3 * i], 3);
            bool hole = x / 200 % 4 == 1 && y / 200 % 4 == 1;
            out.pixels[4 * i + 3] = hole ? 0 : uint8_t(255 - 255ull * y / p.height);
        }
    return out;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--decode") == 0) return decode_alone(argv[2]);
    if (argc < 2) {
        fprintf(stderr, "usage: frame_bench FOLDER [RUNS [QUORL_FRAME]]\n");
        return 2;
    }
    std::string folder = argv[1];
    int runs = argc > 2 ? atoi(argv[2]) : 7;
    std::string program = argc > 3 ? argv[3] : QUORL_FRAME_EXE;
    mkdir(folder.c_str(), 0777);
    bool djpeg = system("command -v djpeg >/dev/null 2>&1") == 0;
    bool vips = system("command -v vips >/dev/null 2>&1") == 0;
    std::vector<picture> pictures = {
        {"JPEG at the panel's size", folder + "/panel.jpg", 800, 600, kind_jpeg},
        {"1080p JPEG", folder + "/hd.jpg", 1920, 1080, kind_jpeg},
        {"detailed baseline JPEG", folder + "/detailed.jpg", 4000, 3000, kind_jpeg},
        {"smooth baseline JPEG", folder + "/smooth.jpg", 4000, 3000, kind_jpeg},
        {"baseline JPEG", folder + "/large.jpg", 6000, 4000, kind_jpeg},
        {"progressive JPEG", folder + "/progressive.jpg", 4000, 3000, kind_jpeg},
        {"PNG RGB", folder + "/detailed.png", 4000, 3000, kind_png},
        {"PNG RGBA", folder + "/alpha.png", 4000, 3000, kind_png},
        {"WebP lossy", folder + "/lossy.webp", 4000, 3000, kind_webp},
        {"WebP lossless", folder + "/lossless.webp", 4000, 3000, kind_webp},
        {"GIF", folder + "/detailed.gif", 4000, 3000, kind_gif},
    };
    // Made once, kept for later runs, in a process of its own: a child started from this one
    // would otherwise report this one's peak memory as its own.
    bool made = true;
    for (const picture& p : pictures) made = made && exists(p.file);
    if (!made) {
        pid_t maker = fork();
        if (maker == 0) {
            test_picture detailed = photo(4000, 3000, 24);
            jpeg_options q95;
            q95.quality = 95;
            save(folder + "/detailed.jpg", jpeg_file(detailed, q95));
            jpeg_options progressive;
            progressive.progressive = true;
            save(folder + "/progressive.jpg", jpeg_file(detailed, progressive));
            save(folder + "/detailed.png", png_file(detailed, png_options()));
            png_options rgba;
            rgba.colour_type = 6;
            save(folder + "/alpha.png", png_file(with_alpha(detailed), rgba));
            save(folder + "/lossy.webp", webp_file(detailed, false));
            save(folder + "/detailed.gif", gif_of(detailed));
            save(folder + "/smooth.jpg", jpeg_file(photo(4000, 3000, 3), jpeg_options()));
            save(folder + "/large.jpg", jpeg_file(photo(6000, 4000, 12), jpeg_options()));
            save(folder + "/panel.jpg", jpeg_file(photo(800, 600, 12), jpeg_options()));
            save(folder + "/hd.jpg", jpeg_file(photo(1920, 1080, 12), jpeg_options()));
            _exit(0);
        }
        int status = 0;
        waitpid(maker, &status, 0);
        // libwebp's own lossless encoder takes minutes on a picture this size; ffmpeg's at its
        // fastest setting takes seconds and makes the same kind of bitstream.
        std::string lossless = "ffmpeg -v error -y -i " + folder + "/detailed.png -c:v libwebp " +
                               "-lossless 1 -compression_level 0 " + folder + "/lossless.webp";
        if (maker < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            system(lossless.c_str()) != 0) {
            fprintf(stderr, "frame_bench: the pictures cannot be made in %s\n", folder.c_str());
            return 1;
        }
    }
    const std::string scale = "scale=800:600:force_original_aspect_ratio=decrease:flags=area,"
                              "pad=800:600:(ow-iw)/2:(oh-ih)/2";
    printf("%d runs each, interleaved; medians of wall and CPU time, the largest peak memory\n\n",
           runs);
    printf("%-24s %8s %8s %9s %8s\n", "", "wall s", "cpu s", "peak MiB", "ratio");
    std::vector<std::string> summary;
    for (const picture& p : pictures) {
        std::vector<tool> tools = {
            {"quorl-frame encode", {program, "encode", p.file, folder + "/q.bin"}, {}},
            {"ffmpeg",
             {"ffmpeg", "-v", "error", "-y", "-i", p.file, "-vf", scale, "-pix_fmt", "rgb565le",
              "-f", "rawvideo", folder + "/f.bin"},
             {}},
            {"ffmpeg -threads 1",
             {"ffmpeg", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1", "-i", p.file,
              "-vf", scale, "-pix_fmt", "rgb565le", "-f", "rawvideo", folder + "/f1.bin"},
             {}},
        };
        if (vips)
            tools.push_back(
                {"vips thumbnail",
                 {"vips", "thumbnail", p.file, folder + "/v.ppm", "800", "--height", "600"},
                 {}});
        size_t peers = tools.size();
        tools.push_back({"quorl-frame /dev/null", {program, "encode", p.file, "/dev/null"}, {}});
        bool floor = true;
        if (p.kind == kind_jpeg && djpeg) {
            std::string m = std::to_string(scale_for(p.width, p.height)) + "/8";
            tools.push_back(
                {"djpeg -scale " + m, {"djpeg", "-scale", m, "-outfile", "/dev/null", p.file}, {}});
        } else if (p.kind != kind_jpeg) {
            const char* names[] = {"", "libspng alone", "libwebp alone", "giflib alone"};
            tools.push_back({names[p.kind], {argv[0], "--decode", p.file}, {}});
        } else {
            floor = false;
        }
        // Interleaved, so that a busy moment of the machine falls on all of them alike.
        for (int r = 0; r < runs; ++r)
            for (tool& t : tools) {
                measure m = run(t.command);
                if (m.status != 0) {
                    fprintf(stderr, "frame_bench: %s failed on %s (status %d)\n", t.name.c_str(),
                            p.file.c_str(), m.status);
                    return 1;
                }
                t.runs.push_back(m);
            }
        std::vector<double> walls;
        for (const tool& t : tools) {
            std::vector<double> wall;
            for (const measure& m : t.runs) wall.push_back(m.seconds);
            walls.push_back(median(wall));
        }
        // quorl-frame against the fastest peer into a file; into /dev/null against the floor.
        double best = *std::min_element(walls.begin() + 1, walls.begin() + long(peers));
        double against_peers = walls[0] / best;
        double against_floor = floor ? walls[peers] / walls[peers + 1] : 0;
        printf("%s, %ux%u, %.1f MB\n", p.name, p.width, p.height, megabytes(p.file));
        for (size_t i = 0; i < tools.size(); ++i) {
            std::vector<double> cpu;
            long peak = 0;
            for (const measure& m : tools[i].runs) {
                cpu.push_back(m.cpu_seconds);
                peak = std::max(peak, m.peak_kib);
            }
            double ratio = i == 0 ? against_peers : i == peers + 1 ? against_floor : 0;
            printf("  %-22s %8.3f %8.3f %9.1f", tools[i].name.c_str(), walls[i], median(cpu),
                   peak / 1024.0);
            if (ratio > 0) printf(" %8.2f", ratio);
            printf("\n");
        }
        // The goals: a JPEG within 2x of djpeg at the panel's size, 1.3x at others, and ahead of
        // the peers; other formats at most this much of the fastest peer's time, or 1.2x of the
        // decoder's floor where that much would be under the floor.
        std::string goal;
        bool met = false;
        if (p.kind == kind_jpeg) {
            double most = p.width == 800 && p.height == 600 ? 2.0 : 1.3;
            met = against_peers < 1 && (!floor || against_floor <= most);
            char text[48];
            snprintf(text, sizeof text, "< 1 of peers, <= %.1f of floor", most);
            goal = text;
        } else {
            const double share[] = {0, 0.5, 0.8, 0.5};
            double limit = share[p.kind] * best, under = floor ? walls[peers + 1] : 0;
            char text[48];
            if (limit < under) {
                limit = 1.2 * under;
                snprintf(text, sizeof text, "<= 1.2 of floor (%.2f of peers is under it)",
                         share[p.kind]);
            } else {
                snprintf(text, sizeof text, "<= %.2f of peers", share[p.kind]);
            }
            met = walls[0] <= limit;
            goal = text;
        }
        char line[240];
        snprintf(line, sizeof line, "  %-26s %10.2f %10.2f   %-18s %-7s %s", p.name, against_peers,
                 against_floor, floor ? tools[peers + 1].name.c_str() : "", met ? "met" : "missed",
                 goal.c_str());
        summary.push_back(line);
    }
    printf("\nratio: quorl-frame's wall time over the fastest peer's into a file (first row), and "
           "into /dev/null over the floor's (last row)\n\n");
    printf("  %-26s %10s %10s   %-18s %s\n", "", "/ peers", "/ floor", "floor", "goal");
    for (const std::string& line : summary) printf("%s\n", line.c_str());
    return hostile_set(folder, runs, program);
}
