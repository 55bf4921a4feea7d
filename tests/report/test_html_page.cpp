// Tests of the page's building blocks: escaping, the split of a tab-separated
// table, tables and figures, and a page that fetches nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/html_page.h"

// The first two tests run literal cases through one function each, with the input as the failure
// message. The last test chains the builders: the string html_table returns is checked byte for
// byte, then handed to html_page and looked for there unchanged. A change to the table's markup or
// line breaks therefore fails the exact comparison first.
TEST(HtmlPage, Escaping)
{
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Escaping is not idempotent: "&amp;" comes out as "&amp;amp;", so text must pass through it
    // once only.
    const Case cases[] = {
        {"plain 1.5", "plain 1.5"},
        {"<script>", "&lt;script&gt;"},
        {"a & b", "a &amp; b"},
        {"\"q\" 'r'", "&quot;q&quot; &#39;r&#39;"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(html_escaped(c.text), c.escaped) << c.text;
}

TEST(HtmlPage, TabSeparatedRows)
{
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        std::string text;
        Rows rows;
    };
    // A newline ends a row, so a final one adds none, yet "A\n\n" has a second row of one empty
    // field.
    const Case cases[] = {
        {"A\tB\n1\t2\n", {{"A", "B"}, {"1", "2"}}},
        {"A\tB\n1\t2", {{"A", "B"}, {"1", "2"}}},
        {"A\n\n", {{"A"}, {""}}},
        {"A\t\tC\n", {{"A", "", "C"}}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tab_separated_rows(c.text), c.rows) << c.text;
}

TEST(HtmlPage, TableFigureAndPage)
{
    std::string table = html_table({{"LABEL", "LOD"}, {"1", "<2>"}}, "t1", true);
    EXPECT_EQ(table,
              "<div class=\"scroll\"><table id=\"t1\" class=\"sortable\">\n"
              "<thead><tr><th>LABEL</th><th>LOD</th></tr></thead>\n"
              "<tbody>\n<tr><td>1</td><td>&lt;2&gt;</td></tr>\n</tbody></table></div>\n");
    EXPECT_EQ(html_table({{"A"}}, "t2", false).find("sortable"), std::string::npos);

    // The XML declaration is dropped because it may not stand inside an HTML body; the caption is
    // escaped, the SVG is not.
    std::string figure = html_figure("<?xml version=\"1.0\"?>\n<svg></svg>\n", "LOD & cM");
    EXPECT_EQ(figure, "<figure>\n<svg></svg>\n<figcaption>LOD &amp; cM</figcaption>\n</figure>\n");

    // The title is escaped here, but section bodies go in as ready markup.
    std::string page = html_page("Scan <1>", {{"Peaks", table}, {"Run", html_definitions({{"--map", "m.txt"}})}});
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(page.find("<title>Scan &lt;1&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("<h2>Peaks</h2>\n" + table), std::string::npos);
    EXPECT_NE(page.find("<dt>--map</dt><dd>m.txt</dd>"), std::string::npos);
    // One script, the page's own; nothing fetched from anywhere.
    EXPECT_EQ(page.find("<script"), page.rfind("<script"));
    // The whole page is searched, so the fixture's own texts must avoid these strings too.
    for (const char* outside : {"src=", "href=", "http:", "https:", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}
