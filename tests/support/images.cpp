#include "images.h"

#include <stb_image_write.h>

#include <map>

test_picture varied_picture(unsigned width, unsigned height, unsigned channels, unsigned seed) {
    test_picture p{width, height, channels, {}};
    p.pixels.resize(size_t{width} * height * channels);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& v : p.pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = uint8_t(state >> 24);
    }
    return p;
}

test_picture flat_picture(unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b) {
    test_picture p{width, height, 3, {}};
    for (size_t i = 0; i < size_t{width} * height; ++i) p.pixels.insert(p.pixels.end(), {r, g, b});
    return p;
}

const char* const picture_formats[6] = {"png", "bmp", "tga", "jpg", "pnm", "gif"};

static void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

static std::vector<uint8_t> pnm(const test_picture& p) {
    if (p.channels != 1 && p.channels != 3) return {};
    std::string header = std::string(p.channels == 1 ? "P5" : "P6") + "\n" +
                         std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), p.pixels.begin(), p.pixels.end());
    return out;
}

// LZW with 8-bit codes throughout: literals only, and a clear code often enough that the
// decoder's table never grows to 9-bit codes.
static std::vector<uint8_t> gif(const test_picture& p) {
    if (p.channels != 3) return {};
    std::map<uint32_t, uint8_t> index;
    std::vector<uint8_t> palette, codes;
    for (size_t i = 0; i < p.pixels.size(); i += 3) {
        uint32_t key = uint32_t(p.pixels[i]) << 16 | p.pixels[i + 1] << 8 | p.pixels[i + 2];
        auto found = index.find(key);
        if (found == index.end()) {
            if (index.size() == 128) return {};
            found = index.emplace(key, uint8_t(index.size())).first;
            palette.insert(palette.end(), {p.pixels[i], p.pixels[i + 1], p.pixels[i + 2]});
        }
        if (i / 3 % 100 == 0) codes.push_back(128);
        codes.push_back(found->second);
    }
    codes.push_back(129);
    palette.resize(128 * 3);
    auto word = [](std::vector<uint8_t>& out, unsigned v) {
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    word(out, p.width);
    word(out, p.height);
    out.insert(out.end(), {0xF6, 0, 0}); // global table of 128 colours
    out.insert(out.end(), palette.begin(), palette.end());
    out.push_back(',');
    word(out, 0);
    word(out, 0);
    word(out, p.width);
    word(out, p.height);
    out.insert(out.end(), {0, 7});
    for (size_t at = 0; at < codes.size(); at += 255) {
        size_t n = std::min<size_t>(255, codes.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), codes.begin() + long(at), codes.begin() + long(at + n));
    }
    out.insert(out.end(), {0, ';'});
    return out;
}

std::vector<uint8_t> picture_file(const test_picture& p, const std::string& format) {
    std::vector<uint8_t> out;
    int w = int(p.width), h = int(p.height), n = int(p.channels);
    const uint8_t* data = p.pixels.data();
    if (format == "png") stbi_write_png_to_func(append, &out, w, h, n, data, w * n);
    if (format == "bmp") stbi_write_bmp_to_func(append, &out, w, h, n, data);
    if (format == "tga") stbi_write_tga_to_func(append, &out, w, h, n, data);
    if (format == "jpg") stbi_write_jpg_to_func(append, &out, w, h, n, data, 95);
    if (format == "pnm") out = pnm(p);
    if (format == "gif") out = gif(p);
    return out;
}
