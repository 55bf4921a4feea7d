// Tests of the plots' shared pieces: axis ticks, their labels, rendering to
// PNG and SVG bytes, and SVG ids made unique for inlining.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "report/plot_canvas.h"
#include "support/show.h"

namespace {

// The font caches that drawing in this process built are freed after the
// last test, as tvcreport frees them before it exits.
struct PlotCaches : ::testing::Environment {
    void TearDown() override { release_plot_caches(); }
};
const ::testing::Environment* const kPlotCaches = ::testing::AddGlobalTestEnvironment(new PlotCaches);

TEST(PlotCanvas, NiceTicks)
{
    struct Case {
        double lo, hi;
        int count;
        std::vector<double> ticks;
    };
    // The raw spacing (hi − lo) / count rounds to 1, 2 or 5 × 10^k.
    const Case cases[] = {
        {0, 100, 8, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},     // 12.5 → 10
        {0, 3.795, 6, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}},               // 0.63 → 0.5
        {-0.3, 0.45, 6, {-0.3, -0.2, -0.1, 0, 0.1, 0.2, 0.3, 0.4}},    // 0.125 → 0.1
        {12.5, 40.25, 8, {15, 20, 25, 30, 35, 40}},                    // 3.47 → 5
        {-3.2, 5.3, 6, {-3, -2, -1, 0, 1, 2, 3, 4, 5}},                // 1.42 → 1
        {0.001, 0.0019, 4, {0.001, 0.0012, 0.0014, 0.0016, 0.0018}},   // 0.000225 → 0.0002
        {5, 5, 4, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> ticks = nice_ticks(c.lo, c.hi, c.count);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << " to " << c.hi << ": " << show(ticks);
        for (std::size_t i = 0; i < ticks.size(); i++)
            EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12) << c.lo << " to " << c.hi << ": " << show(ticks);
    }
    // A whole-number scale: 1 to 4 in steps of 1, not 0.5.
    EXPECT_EQ(nice_ticks(1, 4, 8, 1.0), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(nice_ticks(1, 400, 8, 1.0).size(), 8u);  // 50 apart: the floor does not bind
    EXPECT_EQ(tick_label(20.0, 20.0), "20");
    EXPECT_EQ(tick_label(0.30000000000000004, 0.1), "0.3");
    EXPECT_EQ(tick_label(-0.0012, 0.0002), "-0.0012");
    EXPECT_EQ(tick_label(0.0, 0.5), "0.0");
}

TEST(PlotCanvas, RendersPngAndSvgFromOneDrawing)
{
    auto draw = [](cairo_t* cr) {
        set_color(cr, {0.0, 0.0, 1.0});
        cairo_rectangle(cr, 10, 10, 20, 5);
        cairo_fill(cr);
        set_font(cr, 12.0);
        draw_text(cr, 5, 40, "log \u039b", Align::left);
    };
    std::string png, svg, error;
    ASSERT_TRUE(render_image(ImageFormat::png, 64, 48, draw, &png, error)) << error;
    ASSERT_TRUE(render_image(ImageFormat::svg, 64, 48, draw, &svg, error)) << error;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The size sits in the IHDR chunk: width and height as big-endian words.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x40\0\0\0\x30", 8));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("width=\"64px\" height=\"48px\""), std::string::npos) << svg.substr(0, 300);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(PlotCanvas, SvgIdsPrefixedWithTheirReferences)
{
    const std::string svg =
        "<symbol id=\"glyph0-1\"/><use xlink:href=\"#glyph0-1\" x=\"1\"/><clipPath id=\"clip1\"/>"
        "<g clip-path=\"url(#clip1)\"/><a href=\"#glyph0-1\"/>";
    EXPECT_EQ(svg_with_id_prefix(svg, "lod-"),
              "<symbol id=\"lod-glyph0-1\"/><use xlink:href=\"#lod-glyph0-1\" x=\"1\"/><clipPath id=\"lod-clip1\"/>"
              "<g clip-path=\"url(#lod-clip1)\"/><a href=\"#lod-glyph0-1\"/>");
    // Every id of a real drawing is defined and referred to under the prefix.
    std::string real, error;
    ASSERT_TRUE(render_image(ImageFormat::svg, 40, 20,
                             [](cairo_t* cr) {
                                 set_font(cr, 10.0);
                                 draw_text(cr, 2, 12, "LOD", Align::left);
                             },
                             &real, error));
    std::string prefixed = svg_with_id_prefix(real, "p-");
    EXPECT_NE(real.find("id=\"glyph"), std::string::npos);
    EXPECT_EQ(prefixed.find("id=\"glyph"), std::string::npos);
    EXPECT_EQ(prefixed.find("href=\"#glyph"), std::string::npos);
    EXPECT_NE(prefixed.find("href=\"#p-glyph"), std::string::npos);
}

}  // namespace
