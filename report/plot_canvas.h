// One cairo drawing code for every plot, rendered to PNG or SVG bytes, and
// the pieces the plots share: fonts, text placement, axes with ticks.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

enum class ImageFormat { png, svg };

// Draws a whole image on a cairo context whose unit is one pixel (PNG) or
// one point (SVG) of an image of the size given to render_image.
using DrawFunction = std::function<void(cairo_t*)>;

// Renders draw on a white width × height image into bytes. False with a
// one-line reason when cairo reports a failure.
bool render_image(ImageFormat format, int width, int height, const DrawFunction& draw, std::string* bytes,
                  std::string& error);

// Frees the font caches that cairo and fontconfig keep for the process; no
// cairo object may be alive, and the next drawing builds them again. Called
// before exit so that leak checkers see what is really lost.
void release_plot_caches();

// The same SVG text with every id it defines and every reference to one
// prefixed, so that several SVG images inlined into one page cannot pick up
// each other's glyphs or clip paths.
std::string svg_with_id_prefix(const std::string& svg, const std::string& prefix);

struct Color {
    double r, g, b;
};

void set_color(cairo_t* cr, Color c);
// The plots' font (DejaVu Sans from fontconfig) at size in pixels.
void set_font(cairo_t* cr, double size, bool bold = false);

enum class Align { left, center, right };
// Writes text with its baseline at y; x is its left end, middle or right end.
void draw_text(cairo_t* cr, double x, double y, const std::string& text, Align align);
// The same turned a quarter counterclockwise, centred on (x, y) along its length.
void draw_vertical_text(cairo_t* cr, double x, double y, const std::string& text);
double text_width(cairo_t* cr, const std::string& text);

// A plotting rectangle in image coordinates and the data ranges it shows.
struct PlotArea {
    double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
    double x_min = 0.0, x_max = 1.0, y_min = 0.0, y_max = 1.0;
    // Smallest spacing of the x ticks, 1 for a whole-number scale.
    double x_tick_spacing_min = 0.0;
    // False when the plot marks its x axis itself.
    bool x_ticks = true;
};

double x_pixel(const PlotArea& area, double x);
double y_pixel(const PlotArea& area, double y);

// Widens a data range that is empty or a point so that it can be drawn.
void widen_range(double* lo, double* hi);

// Tick values: multiples of 1, 2 or 5 × 10^k inside [lo, hi], about count
// of them, spaced at least min_spacing apart when that is a nice number too.
std::vector<double> nice_ticks(double lo, double hi, int count, double min_spacing = 0.0);
// A tick value with as many decimals as the spacing of the ticks needs.
std::string tick_label(double value, double spacing);

// The frame of area, ticks with their values on the bottom and left sides,
// light grid lines at the ticks and the two axis titles.
void draw_axes(cairo_t* cr, const PlotArea& area, const std::string& x_title, const std::string& y_title);

// A number for a label in a plot or on the console: up to digits significant
// digits, no trailing zeros.
std::string short_number(double value, int digits = 4);
