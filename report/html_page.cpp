// The self-contained HTML page of tvcreport.
#include "report/html_page.h"

namespace {

// Sorts the body of every table of class "sortable" when a header cell is
// clicked: ascending, descending on a second click; cells that read as
// numbers before others, in numeric order; the sort is stable. Marks each
// table it has set up with data-sortable="ready".
const char* const kSortScript = R"(<script>
document.querySelectorAll('table.sortable').forEach(function (table) {
  var heads = Array.prototype.slice.call(table.tHead.rows[0].cells);
  function key(cell) {
    var text = cell.textContent.trim(), number = Number(text);
    return text !== '' && !isNaN(number) ? [0, number] : [1, text];
  }
  heads.forEach(function (head, column) {
    head.addEventListener('click', function () {
      var up = head.getAttribute('aria-sort') !== 'ascending';
      var body = table.tBodies[0];
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a.cells[column]), y = key(b.cells[column]);
        var order = x[0] !== y[0] ? x[0] - y[0] : x[1] < y[1] ? -1 : x[1] > y[1] ? 1 : 0;
        return up ? order : -order;
      });
      heads.forEach(function (h) { h.removeAttribute('aria-sort'); });
      head.setAttribute('aria-sort', up ? 'ascending' : 'descending');
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
  table.setAttribute('data-sortable', 'ready');
});
</script>
)";

// The selectors match markup written elsewhere in this code: table.sortable and .scroll come from
// html_table, the aria-sort attribute from the sort script, and dl and figure from
// html_definitions and html_figure. A class renamed in one place has to be renamed in the other.
// The raw string keeps the backslashes of \25B2 and \25BC for the CSS parser, which turns them
// into the arrows.
const char* const kStyle = R"(<style>
body { font-family: "DejaVu Sans", sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; }
table { border-collapse: collapse; font-size: 0.85em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: right; }
th { background: #eee; }
table.sortable th { cursor: pointer; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
dl { display: grid; grid-template-columns: max-content auto; gap: 0.2em 1em; }
dt { font-weight: bold; } dd { margin: 0; font-family: monospace; }
figure { margin: 1em 0; } figcaption { font-size: 0.9em; color: #555; }
.scroll { max-height: 40em; overflow: auto; display: inline-block; }
</style>
)";

}  // namespace

// One pass over the input, appending to a separate string, so the ampersand of a reference just
// written is not escaped again. The bytes of a multi-byte UTF-8 character match none of the cases
// and pass through unchanged. Text that is already escaped gets escaped a second time, so each
// text must go through here exactly once.
std::string html_escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// An empty line gives a row of one empty cell, and a final newline adds no row: "a\tb\n\nc\n"
// gives the rows {a, b}, {""} and {c}. Empty text gives no rows. A carriage return before the
// newline stays in the last cell.
std::vector<std::vector<std::string>> tab_separated_rows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> row;
        std::size_t cell = at;
        for (;;) {
            std::size_t tab = text.find('\t', cell);
            // The search for a tab runs on past the line's end, so a tab found there belongs to a
            // later line and the rest of this line is its last cell.
            if (tab == std::string::npos || tab >= end) {
                row.push_back(text.substr(cell, end - cell));
                break;
            }
            row.push_back(text.substr(cell, tab - cell));
            cell = tab + 1;
        }
        rows.push_back(row);
        // Without a final newline this is one past the text's size, which ends the loop as well.
        at = end + 1;
    }
    return rows;
}

// Rows are written with the cells they have; short ones are not padded. The sort script reads the
// header row and, in every body row, the cell of the clicked column, so a sortable table needs a
// header row and body rows at least as long as it.
std::string html_table(const std::vector<std::vector<std::string>>& rows, const std::string& id,
                       bool sortable)
{
    std::string out = "<div class=\"scroll\"><table id=\"" + html_escaped(id) + "\"" +
                      (sortable ? " class=\"sortable\"" : "") + ">\n";
    if (!rows.empty()) {
        out += "<thead><tr>";
        for (const std::string& cell : rows[0])
            out += "<th>" + html_escaped(cell) + "</th>";
        out += "</tr></thead>\n";
    }
    out += "<tbody>\n";
    // Counting up from 1 skips the header and also leaves the body empty when there are no rows at
    // all.
    for (std::size_t r = 1; r < rows.size(); r++) {
        out += "<tr>";
        for (const std::string& cell : rows[r])
            out += "<td>" + html_escaped(cell) + "</td>";
        out += "</tr>\n";
    }
    out += "</tbody></table></div>\n";
    return out;
}

std::string html_definitions(const std::vector<std::pair<std::string, std::string>>& items)
{
    std::string out = "<dl>\n";
    for (const auto& [name, value] : items)
        out += "<dt>" + html_escaped(name) + "</dt><dd>" + html_escaped(value) + "</dd>\n";
    out += "</dl>\n";
    return out;
}

// The image goes in as markup, unescaped, so it must be well-formed SVG; only the caption is
// escaped.
std::string html_figure(const std::string& svg, const std::string& caption)
{
    // An XML declaration has no place inside an HTML document.
    std::string image = svg;
    if (image.rfind("<?xml", 0) == 0) {
        std::size_t end = image.find("?>");
        // A declaration that is never closed leaves the text as it was; otherwise the cut falls
        // just after the two characters that close it.
        image = end == std::string::npos ? image : image.substr(end + 2);
        while (!image.empty() && (image[0] == '\n' || image[0] == '\r'))
            image.erase(0, 1);
    }
    return "<figure>\n" + image + (image.empty() || image.back() == '\n' ? "" : "\n") + "<figcaption>" +
           html_escaped(caption) + "</figcaption>\n</figure>\n";
}

// Title and headings are escaped here, but each body is inserted as it stands, so whoever fills a
// section must already have escaped its text, as the html_ functions above do.
std::string html_page(const std::string& title, const std::vector<HtmlSection>& sections)
{
    // The policy makes the browser refuse every load except data: images, and allows inline style
    // and script because kStyle and kSortScript are both inline. A stylesheet, font or script
    // linked from outside would be blocked.
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                      "img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
                      "<title>" +
                      html_escaped(title) + "</title>\n" + kStyle + "</head>\n<body>\n<h1>" + html_escaped(title) +
                      "</h1>\n";
    for (const HtmlSection& section : sections)
        out += "<section>\n<h2>" + html_escaped(section.heading) + "</h2>\n" + section.body + "</section>\n";
    // The script runs as soon as it is parsed and finds only tables already in the document, so it
    // has to follow the sections.
    out += kSortScript;
    out += "</body>\n</html>\n";
    return out;
}
