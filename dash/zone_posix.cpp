/*
 * Supplies the fixed system folder that zone_load falls back on.
 */
#include "zone.h"

std::string zone_folder() { return "/usr/share/zoneinfo"; }
