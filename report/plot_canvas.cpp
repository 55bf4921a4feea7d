// Rendering plots with cairo to PNG or SVG bytes, and the plots' axes and text.
#include "report/plot_canvas.h"

#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

namespace {

// Turns a drawing function into PNG or SVG bytes and supplies the helpers for text, scales and
// axes that such functions draw with. render_image creates the surface, draw_on paints it white
// and runs the function, and cairo passes the encoded output to append_bytes, which adds it to the
// caller's string. The helpers place data through a PlotArea: x_pixel and y_pixel map values to
// pixels, and draw_axes combines them with nice_ticks and tick_label. Surfaces and contexts belong
// to unique_ptrs with the two deleters here, so every way out releases them.
struct SurfaceCloser {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceCloser>;
using Context = std::unique_ptr<cairo_t, ContextCloser>;

// The closure is the bytes string given to render_image. Cairo may call this many times with one
// piece each, so it appends, and the string must outlive the surface.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void draw_on(cairo_surface_t* surface, int width, int height, const DrawFunction& draw)
{
    // The context is released on return, before render_image finishes the surface or reads its
    // status.
    Context cr(cairo_create(surface));
    // Without this fill an SVG would have a transparent background and an RGB24 image a black one.
    cairo_set_source_rgb(cr.get(), 1.0, 1.0, 1.0);
    cairo_rectangle(cr.get(), 0.0, 0.0, width, height);
    cairo_fill(cr.get());
    draw(cr.get());
}

}  // namespace

bool render_image(ImageFormat format, int width, int height, const DrawFunction& draw, std::string* bytes,
                  std::string& error)
{
    bytes->clear();
    cairo_status_t status;
    if (format == ImageFormat::png) {
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
        draw_on(surface.get(), width, height, draw);
        cairo_surface_flush(surface.get());
        status = cairo_surface_status(surface.get());
        // The PNG is encoded only if drawing succeeded, and encoding can fail in turn, so its
        // status replaces the first.
        if (status == CAIRO_STATUS_SUCCESS)
            status = cairo_surface_write_to_png_stream(surface.get(), append_bytes, bytes);
    } else {
        Surface surface(cairo_svg_surface_create_for_stream(append_bytes, bytes, width, height));
        // Pixels as the unit, so that the SVG has the PNG's size in a browser.
        cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
        draw_on(surface.get(), width, height, draw);
        // The SVG text is complete only once the surface is finished.
        cairo_surface_finish(surface.get());
        status = cairo_surface_status(surface.get());
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cairo could not draw the image: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}

void release_plot_caches()
{
    // Cairo goes first, since its cached fonts hold on to fontconfig data. No surface or context
    // may be in use by then.
    cairo_debug_reset_static_data();
    FcFini();
}

// Lets several SVGs share one HTML page, where equal ids would clash. Definitions and references
// get the same prefix and so still match: with "p1-", id="clip0" becomes id="p1-clip0" and
// url(#clip0) becomes url(#p1-clip0). It is a plain text search, so any attribute whose name ends
// in id is changed too.
std::string svg_with_id_prefix(const std::string& svg, const std::string& prefix)
{
    static const char* const kPatterns[] = {"id=\"", "href=\"#", "url(#"};
    std::string out;
    out.reserve(svg.size() + svg.size() / 16);
    std::size_t i = 0;
    while (i < svg.size()) {
        bool matched = false;
        for (const char* pattern : kPatterns) {
            std::string_view p(pattern);
            if (svg.compare(i, p.size(), p) == 0) {
                out.append(p);
                out += prefix;
                i += p.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out.push_back(svg[i++]);
    }
    return out;
}

void set_color(cairo_t* cr, Color c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void set_font(cairo_t* cr, double size, bool bold)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double text_width(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // The advance, not the inked width, so spaces at the ends count as well.
    return e.x_advance;
}

void draw_text(cairo_t* cr, double x, double y, const std::string& text, Align align)
{
    double w = text_width(cr, text);
    double start = align == Align::left ? x : align == Align::center ? x - 0.5 * w : x - w;
    cairo_move_to(cr, start, y);
    cairo_show_text(cr, text.c_str());
    // Showing text leaves a current point behind it, from which a following arc would draw a
    // joining line.
    cairo_new_path(cr);
}

void draw_vertical_text(cairo_t* cr, double x, double y, const std::string& text)
{
    cairo_save(cr);
    // Moving the origin before rotating makes (x, y) the text's centre along its baseline; the
    // quarter turn makes it read upwards.
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -0.5 * std::numbers::pi);
    draw_text(cr, 0.0, 0.0, text, Align::center);
    cairo_restore(cr);
}

// The range must not be empty, which widen_range sees to for a single value.
double x_pixel(const PlotArea& a, double x)
{
    return a.left + (x - a.x_min) / (a.x_max - a.x_min) * a.width;
}

// Pixels grow downwards, so y_max maps to the top: with a range of 0 to 4, top 40 and height 198,
// the value 3 lies at 40 + 1/4 · 198 = 89.5.
double y_pixel(const PlotArea& a, double y)
{
    return a.top + (a.y_max - y) / (a.y_max - a.y_min) * a.height;
}

void widen_range(double* lo, double* hi)
{
    if (*hi > *lo)
        return;
    // A range of 20 alone becomes 19 to 21; at 0, where 5% would add nothing, it becomes −1 to 1.
    double pad = std::fabs(*lo) > 0.0 ? 0.05 * std::fabs(*lo) : 1.0;
    *lo -= pad;
    *hi += pad;
}

// The spacing is the nice number (1, 2 or 5 × 10^k) that the raw spacing
// (hi − lo) / count rounds to, on a scale where 1.5, 3 and 7 part them.
std::vector<double> nice_ticks(double lo, double hi, int count, double min_spacing)
{
    std::vector<double> ticks;
    if (!(hi > lo) || count < 1)
        return ticks;
    // For 0 to 3.795 and count 6, raw is 0.6325, magnitude 0.1 and fraction 6.325, so the spacing
    // is 0.5 and the ticks run from 0 to 3.5. That makes 8 ticks: count is a guide, not a limit.
    double raw = (hi - lo) / count;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double fraction = raw / magnitude;
    double nice = fraction < 1.5 ? 1.0 : fraction < 3.0 ? 2.0 : fraction < 7.0 ? 5.0 : 10.0;
    double spacing = std::fmax(nice * magnitude, min_spacing);
    // A little slack so that an end that is a tick up to rounding keeps it.
    double slack = 1e-9 * spacing;
    // Each tick is a whole multiple of the spacing, so rounding errors do not add up along the
    // axis.
    for (double k = std::ceil((lo - slack) / spacing); k * spacing <= hi + slack; k += 1.0) {
        double t = k * spacing;
        // Also turns a negative zero into 0, which would otherwise be labelled "-0".
        ticks.push_back(std::fabs(t) < slack ? 0.0 : t);
    }
    return ticks;
}

std::string tick_label(double value, double spacing)
{
    int decimals = 0;
    if (spacing > 0.0 && spacing < 1.0)
        decimals = static_cast<int>(std::ceil(-std::log10(spacing) - 1e-9));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string short_number(double value, int digits)
{
    char buf[64];
    // Digits are significant ones, trailing zeros are dropped and very small values take an
    // exponent: with 3 digits, 3.30 reads 3.3 and 0.0000123 reads 1.23e-05.
    std::snprintf(buf, sizeof buf, "%.*g", digits, value);
    return buf;
}

namespace {

constexpr Color kAxisColor{0.2, 0.2, 0.2};
constexpr Color kGridColor{0.9, 0.9, 0.9};
constexpr double kTickLength = 5.0;
constexpr double kTickFont = 12.0;
constexpr double kTitleFont = 13.0;
// About this many ticks on an axis.
constexpr int kXTicks = 8;
constexpr int kYTicks = 6;

}  // namespace

void draw_axes(cairo_t* cr, const PlotArea& a, const std::string& x_title, const std::string& y_title)
{
    std::vector<double> xs;
    if (a.x_ticks)
        xs = nice_ticks(a.x_min, a.x_max, kXTicks, a.x_tick_spacing_min);
    std::vector<double> ys = nice_ticks(a.y_min, a.y_max, kYTicks);
    double x_spacing = xs.size() > 1 ? xs[1] - xs[0] : 1.0;
    double y_spacing = ys.size() > 1 ? ys[1] - ys[0] : 1.0;

    cairo_set_line_width(cr, 1.0);
    set_color(cr, kGridColor);
    for (double t : xs) {
        // A line one pixel wide centred on a half coordinate fills exactly one pixel column; on a
        // whole one it would blur over two.
        double px = std::round(x_pixel(a, t)) + 0.5;
        cairo_move_to(cr, px, a.top);
        cairo_line_to(cr, px, a.top + a.height);
    }
    for (double t : ys) {
        double py = std::round(y_pixel(a, t)) + 0.5;
        cairo_move_to(cr, a.left, py);
        cairo_line_to(cr, a.left + a.width, py);
    }
    cairo_stroke(cr);

    set_color(cr, kAxisColor);
    cairo_rectangle(cr, a.left + 0.5, a.top + 0.5, a.width, a.height);
    cairo_stroke(cr);
    set_font(cr, kTickFont);
    double bottom = a.top + a.height;
    for (double t : xs) {
        double px = std::round(x_pixel(a, t)) + 0.5;
        cairo_move_to(cr, px, bottom);
        cairo_line_to(cr, px, bottom + kTickLength);
        // Each tick mark is stroked before its label, because draw_text clears the path and would
        // discard a mark still waiting in it.
        cairo_stroke(cr);
        draw_text(cr, px, bottom + kTickLength + kTickFont + 2.0, tick_label(t, x_spacing), Align::center);
    }
    double widest = 0.0;
    for (double t : ys) {
        double py = std::round(y_pixel(a, t)) + 0.5;
        cairo_move_to(cr, a.left - kTickLength, py);
        cairo_line_to(cr, a.left, py);
        cairo_stroke(cr);
        std::string label = tick_label(t, y_spacing);
        // The widest label decides how far left the vertical title stands, so that the two do not
        // overlap.
        widest = std::fmax(widest, text_width(cr, label));
        draw_text(cr, a.left - kTickLength - 3.0, py + 0.35 * kTickFont, label, Align::right);
    }
    set_font(cr, kTitleFont);
    // The baseline lies 5 + 12 + 13 + 10 = 40 pixels below the area, so the caller's bottom margin
    // has to be larger than that.
    draw_text(cr, a.left + 0.5 * a.width, bottom + kTickLength + kTickFont + kTitleFont + 10.0, x_title,
              Align::center);
    draw_vertical_text(cr, a.left - kTickLength - widest - 12.0, a.top + 0.5 * a.height, y_title);
}
