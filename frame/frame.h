// Only for the code outside frame/ that still includes this (show/pictures.cpp and the show
// tests) until it includes the headers it uses; nothing in frame/ includes it. Remove it then.
#ifndef QUORL_FRAME_H
#define QUORL_FRAME_H

#include "check.h"
#include "commands.h"
#include "encode.h"
#include "files.h"
#include "frame_png.h"
#include "image.h"
#include "options.h"
#include "panel.h"
#include "pattern.h"

#endif
