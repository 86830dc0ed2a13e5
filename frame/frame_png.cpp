// A frame out as the picture the board shows, drawn by the board model with the PNG writer's
// own defaults: smaller files than the simulated board's, which draws at every frame.
#include "frame_png.h"

#include "picture.h"

bool frame_to_png(const uint8_t* frame, panel_size panel, unsigned code, std::vector<uint8_t>* png,
                  std::string* error) {
    if (picture_png(frame, panel.width, panel.height, code, png_settings{}, png)) return true;
    *error = "the PNG cannot be made";
    return false;
}
