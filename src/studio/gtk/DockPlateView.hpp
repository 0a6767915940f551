#pragma once
// The launcher tile's drawn content: the application icon, the red count pill when the count
// is not shown as the system badge, and the dark progress plate while a render runs. Kept as an
// offscreen picture; docks on this desktop get the same facts through the launcher entry.
#include <cairo.h>

#include <filesystem>

#include "studio/DockState.hpp"

namespace ambrelle::DockPlateView {

// Draws into a w×h area of `cr` (origin top left).
void draw(cairo_t* cr, double w, double h, const DockPlate& plate);
// The application icon alone, as the tile shows it without content.
void drawIcon(cairo_t* cr, double w, double h);
// The tile at 512×512 as PNG: the plate when the tile has content, else the plain icon.
// Returns whether the tile had content; nothing is written when the PNG cannot be made.
bool writePng(const std::filesystem::path& file, const DockTile& tile = DockTile::shared());

}  // namespace ambrelle::DockPlateView
