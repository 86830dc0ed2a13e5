// What quorl-show takes from the picture library (quorl_picture.h): its names, test patterns
// and colours, pictures checked and fitted to the panel, animations played frame by frame.
// Everything that calls the library goes through here, in quorl-show's words: text in
// std::string, every message naming its source as quorl-show names it.
#ifndef QUORL_SHOW_PICTURES_H
#define QUORL_SHOW_PICTURES_H

#include <quorl_picture.h>

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

// The library's defaults, with its budget written out (quorl_picture_options_init).
quorl_picture_options picture_library_defaults();

// How a picture is fitted: the library's options and defaults, and what quorl-show adds.
struct picture_options {
    quorl_picture_options library = picture_library_defaults();
    bool raw = false;         // every file taken as a raw frame, never as a picture (--raw)
    bool first_frame = false; // an animation's first frame alone, as a still (--first-frame)
};

// The names of one of the library's tables, in its order: quorl_fit_name, quorl_dither_name,
// quorl_pattern_name; and the colours' names (quorl_colour_name).
std::vector<std::string> library_names(const char* (*name)(int));
std::vector<std::string> colour_names();

// "bars", "grey", "ramps" or "grid": the library's patterns.
bool pattern_name(const std::string& text);
// A colour as quorl_colour_parse reads it ("R,G,B", "#RRGGBB", "#RGB" or a name); false when
// it is not one.
bool colour_parse(const std::string& text, uint8_t rgb[3]);
// A pattern by name, or a colour, as a whole frame at `frame`.
bool pattern_frame(const std::string& name, uint8_t* frame, std::string* error);

// A --max-memory size: digits, then K, M, G or T (powers of 1024, any case, "B" or "iB" after
// them allowed) or nothing; 1M to 1T, the library's range. False when `text` is not one.
bool memory_size_parse(const std::string& text, uint64_t* bytes);
// A size as the option takes it, in the largest unit that holds it whole: "256M".
std::string memory_size_text(uint64_t bytes);
// The one line that refuses a --max-memory value, without the program's name.
std::string memory_size_refusal(const std::string& text);

// No picture file is read past this many bytes (quorl_encode_file's limit).
extern const uint64_t picture_max_file_bytes;

// Whether a file held whole in `head` is a picture by a signature whose header holds together,
// as quorl-frame info tells them: a raw frame whose first pixels read as one is not, and nor is
// a TGA, which has no signature.
bool picture_signature(const uint8_t* head, size_t bytes);
// Whether a stream of which `head` holds the first bytes, and more follow, starts as a picture.
bool picture_stream_signature(const uint8_t* head, size_t bytes);
// Whether a file held whole may be an animation.
bool picture_may_animate(const uint8_t* file, size_t bytes);

// A picture file: the one named `path`, or one held whole in `bytes` (`path` naming it in
// messages).
struct picture_input {
    std::string path;
    const std::vector<uint8_t>* bytes = nullptr;
};
// What a picture file is, from its header: false, with "PATH: why", when it does not read, is
// beyond the limits or the budget, or is neither a picture nor a raw frame. A GIF or WebP is
// judged as the animation it plays.
bool picture_inspect(const picture_input& file, const picture_options& options,
                     quorl_file_info* info, std::string* error);
// A picture decoded at the scale the fit needs, turned as its EXIF orientation says and fitted
// to the panel, as quorl-frame encode does. False with "PATH: why".
bool picture_frame(const picture_input& file, const picture_options& options, uint8_t* frame,
                   std::string* error);
// Whether a picture of this format (quorl_file_info's) may be an animation: a GIF or a WebP.
bool picture_format_may_animate(const char* format);

// A GIF or WebP animation of two frames or more, played frame by frame, each fitted as a still
// picture would be.
struct picture_animation {
    std::shared_ptr<quorl_animation> played;
    unsigned next = 0;   // the frame read next, from 0
    unsigned frames = 0; // in all
};
// Opens a picture file as an animation: false with *error empty when it is a still, else with
// "PATH: why" when it cannot be played within the budget.
bool picture_animation_open(const picture_input& file, const picture_options& options,
                            picture_animation* out, std::string* error);
// The next frame into `frame` and the seconds it is shown for (the library's delay, a very
// short one made longer): false at the end, *error empty, or saying why it is not there.
bool picture_animation_next(picture_animation* a, uint8_t* frame, double* seconds,
                            std::string* error);
// Its first frame next.
bool picture_animation_rewind(picture_animation* a, std::string* error);

#endif
