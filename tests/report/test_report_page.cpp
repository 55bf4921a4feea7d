// End-to-end tests of tvcreport --html: the page's tables hold exactly the
// rows of the TSV files, it fetches nothing, and in headless Chromium it
// loads without a console message, its script sorts the table, and the
// screenshot shows the plots and the tables drawn.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "report/html_page.h"
#include "support/browser.h"
#include "support/process.h"
#include "support/sanitizer.h"

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::vector<std::string>>;

// Two scans (labels 1 and 2, one covariate) and the per-family file of their
// three families; the shares at each peak add up to its LRT.
void write_fixture(const TempDir& dir)
{
    write_file(dir.file("lrt1.txt"),
               "1 1 1.000000 0.5 0.2 0.8 \n1 2 13.815511 0.5 1.0 0.5 \n1 3 2.000000 0.5 0.3 0.7 \n"
               "1 4 0.000000 0.5 0.0 0.9 \n");
    write_file(dir.file("trans1.txt"), "0 0 1.000000 2.000000 3.5 \n1 1 0.0 1.0 2.0 \n1 2 0.0 1.1 2.1 \n"
                                       "1 3 0.0 1.2 2.2 \n1 4 0.0 1.3 2.3 \n");
    write_file(dir.file("lrt2.txt"), "2 1 9.210340 0.4 0.6 0.4 \n2 2 3.000000 0.4 0.2 0.8 \n");
    write_file(dir.file("trans2.txt"), "0 0 1.000000 2.000000 3.5 \n2 1 0.0 1.0 2.0 \n2 2 0.0 0.9 1.8 \n");
    write_file(dir.file("map.txt"), "1 1 0\n1 2 10\n1 3 20\n1 4 35.5\n2 1 0\n2 2 15\n");
    std::string rows = "LABEL\tPOSITION\tFAMILY\tSIZE\tNULL_LOGLIK\tFULL_LOGLIK\tSHARE\n";
    const char* const kept[] = {"1\t2\t1\t2\t-5.0\t0.0\t10.0\n", "1\t2\t2\t1\t-6.0\t-4.0\t4.0\n",
                                "1\t2\t3\t3\t-7.0\t-7.0922445\t-0.184489\n", "2\t1\t1\t2\t-5.0\t-4.5\t1.0\n",
                                "2\t1\t2\t1\t-6.0\t-1.89483\t8.21034\n", "2\t1\t3\t3\t-7.0\t-7.0\t0.0\n"};
    for (const char* row : kept)
        rows += row;
    write_file(dir.file("families.tsv"), rows);
}

RunResult write_page(const TempDir& dir)
{
    return run_program({TVCREPORT_BINARY, "--html", "--map", dir.file("map.txt"), "--per-family",
                        dir.file("families.tsv"), dir.file("lrt1.txt"), dir.file("trans1.txt"), dir.file("lrt2.txt"),
                        dir.file("trans2.txt"), dir.file("r")});
}

std::string unescaped(std::string text)
{
    const std::pair<const char*, const char*> refs[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [ref, c] : refs)
        for (std::size_t at = text.find(ref); at != std::string::npos; at = text.find(ref, at + 1))
            text.replace(at, std::string(ref).size(), c);
    return text;
}

// The cells of the table with this id, row by row, as an HTML document (the
// page, or the DOM a browser serialises) holds them.
Rows table_rows(const std::string& html, const std::string& id)
{
    Rows rows;
    std::size_t start = html.find("<table id=\"" + id + "\"");
    if (start == std::string::npos)
        return rows;
    std::size_t end = html.find("</table>", start);
    for (std::size_t tr = html.find("<tr", start); tr < end; tr = html.find("<tr", tr + 1)) {
        std::size_t tr_end = html.find("</tr>", tr);
        std::vector<std::string> row;
        for (std::size_t cell = html.find("<t", tr + 3); cell < tr_end; cell = html.find("<t", cell + 1)) {
            if (html.compare(cell, 3, "<td") != 0 && html.compare(cell, 3, "<th") != 0)
                continue;
            std::size_t open_end = html.find('>', cell) + 1;
            std::size_t close = html.find("</t", open_end);
            row.push_back(unescaped(html.substr(open_end, close - open_end)));
            cell = close;
        }
        rows.push_back(row);
        tr = tr_end;
    }
    return rows;
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

}  // namespace

// Under a limit on the address space the page is made whole or not at all:
// a run that runs out of memory says so in one line and leaves no file of
// the report, nor a temporary one; none ends with a signal.
TEST(ReportPage, RunningOutOfMemoryLeavesNoFile)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    int out_of_memory = 0;
    for (int kib = 12000; kib <= 48000; kib += 2000) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        TempDir dir;
        write_fixture(dir);
        RunResult r = run_program({"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
                                   TVCREPORT_BINARY, "--html", "--map", dir.file("map.txt"), dir.file("lrt1.txt"),
                                   dir.file("trans1.txt"), dir.file("r")});
        // The loader itself may find no room for the libraries: not this
        // program's doing.
        if (r.exit_status == 127 && r.err.find("shared librar") != std::string::npos)
            continue;
        ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1) << r.exit_status << "\n" << r.err;
        std::vector<std::string> made;
        for (const auto& entry : fs::directory_iterator(dir.path))
            if (entry.path().filename().string().rfind("r.", 0) == 0)
                made.push_back(entry.path().filename().string());
        if (r.exit_status == 1) {
            EXPECT_EQ(made, std::vector<std::string>{});
            EXPECT_EQ(r.err.rfind("tvcreport: ", 0), 0u) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            out_of_memory += r.err.find("memory") != std::string::npos ? 1 : 0;
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(fs::exists(dir.file("r.html")));
        }
    }
    EXPECT_GT(out_of_memory, 0);
}

TEST(ReportPage, TablesHoldTheRowsOfTheTsvFilesAndNothingIsFetched)
{
    TempDir dir;
    write_fixture(dir);
    RunResult r = write_page(dir);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("Page: " + dir.file("r") + ".html\n"), std::string::npos) << r.out;
    std::string page = read_file(dir.file("r.html"));

    EXPECT_EQ(table_rows(page, "positions"), tab_separated_rows(read_file(dir.file("r.tsv"))));
    EXPECT_EQ(table_rows(page, "families"), tab_separated_rows(read_file(dir.file("r.families.tsv"))));
    Rows peaks = table_rows(page, "peaks");
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_EQ(peaks[1][0] + " " + peaks[1][1] + " " + peaks[1][2] + " " + peaks[1][3], "1 2 10 3.000");
    EXPECT_EQ(peaks[2][0] + " " + peaks[2][1] + " " + peaks[2][2] + " " + peaks[2][3], "2 1 0 2.000");

    // The genome-wide LOD plot first, a LOD plot per label, the
    // transformation plot and the families' plot, inline; the run's inputs.
    EXPECT_EQ(count_of(page, "<svg"), 5u);
    EXPECT_EQ(page.find("<h2>"), page.find("<h2>LOD score over the genome</h2>"));
    EXPECT_EQ(count_of(page, "<?xml"), 0u);
    EXPECT_NE(page.find("<dt>--per-family</dt><dd>" + dir.file("families.tsv") + "</dd>"), std::string::npos);
    // One script, the page's own; every reference within the page.
    EXPECT_EQ(count_of(page, "<script"), 1u);
    EXPECT_EQ(count_of(page, "src="), 0u);
    EXPECT_EQ(count_of(page, "href=\""), count_of(page, "href=\"#"));
    for (const char* outside : {"<link", "@import", "url(http", "<iframe", "<object", "<embed"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    // The SVGs' ids were prefixed apart, so no two define the same one.
    std::vector<std::string> ids;
    for (std::size_t at = page.find(" id=\""); at != std::string::npos; at = page.find(" id=\"", at + 1))
        ids.push_back(page.substr(at + 5, page.find('"', at + 5) - at - 5));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());

    // The same inputs give the same page.
    ASSERT_EQ(write_page(dir).exit_status, 0);
    EXPECT_EQ(read_file(dir.file("r.html")), page);
}

// The page in a real browser: no console message at all (an error of the
// script, a blocked fetch, a parse warning), the script has run and sorts,
// and the screenshot has the LOD curve's colour and the tables' header cells.
TEST(ReportPage, LoadsInHeadlessChromium)
{
    if (!have_chromium())
        GTEST_SKIP() << "no chromium on PATH (scripts/install_dependencies.sh --tests installs it)";
    TempDir dir;
    write_fixture(dir);
    ASSERT_EQ(write_page(dir).exit_status, 0);
    const std::string page = dir.file("r.html");

    RunResult dom = run_chromium(page, {"--dump-dom"});
    ASSERT_EQ(dom.exit_status, 0) << dom.err;
    EXPECT_EQ(console_messages(dom.err), "");
    EXPECT_EQ(count_of(dom.out, "data-sortable=\"ready\""), 2u) << "the script did not run";
    EXPECT_EQ(count_of(dom.out, "<svg"), 5u);
    Rows tsv = tab_separated_rows(read_file(dir.file("r.tsv")));
    EXPECT_EQ(table_rows(dom.out, "positions"), tsv);

    // Two clicks on LOD: largest first, every row still there.
    std::string html = read_file(page);
    html.replace(html.rfind("</body>"),
                 7, "<script>var h = document.querySelectorAll('#positions th'); h[4].click(); h[4].click();"
                    "</script></body>");
    write_file(dir.file("sorted.html"), html);
    RunResult sorted = run_chromium(dir.file("sorted.html"), {"--dump-dom"});
    ASSERT_EQ(sorted.exit_status, 0) << sorted.err;
    EXPECT_EQ(console_messages(sorted.err), "");
    Rows rows = table_rows(sorted.out, "positions");
    ASSERT_EQ(rows.size(), tsv.size());
    ASSERT_EQ(rows[0][4], "LOD");
    for (std::size_t i = 2; i < rows.size(); i++)
        EXPECT_GE(std::stod(rows[i - 1][4]), std::stod(rows[i][4])) << "row " << i;
    Rows expected = tsv, got = rows;
    std::sort(expected.begin() + 1, expected.end());
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, expected);
    EXPECT_NE(sorted.out.find("aria-sort=\"descending\""), std::string::npos);

    const std::string shot = dir.file("page.png");
    RunResult screenshot = run_chromium(page, {"--screenshot=" + shot, "--window-size=1280,2400",
                                               "--hide-scrollbars"});
    ASSERT_EQ(screenshot.exit_status, 0) << screenshot.err;
    EXPECT_EQ(console_messages(screenshot.err), "");
    cairo_surface_t* png = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const int width = cairo_image_surface_get_width(png), height = cairo_image_surface_get_height(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    long curve = 0, header_cells = 0;
    for (int y = 0; y < height; y++) {
        const std::uint32_t* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; x++) {
            std::uint32_t rgb = row[x] & 0xffffff;
            // The LOD curve's blue, and the grey behind the header cells.
            int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
            curve += b > 150 && b - r > 100 && b - g > 30 ? 1 : 0;
            header_cells += rgb == 0xeeeeee ? 1 : 0;
        }
    }
    cairo_surface_destroy(png);
    EXPECT_GT(curve, 2000) << "no plot drawn in " << shot;
    EXPECT_GT(header_cells, 5000) << "no table drawn in " << shot;
}
