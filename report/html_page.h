// A results page in one self-contained HTML file: text, tables and inline SVG
// images, no fetch of anything and no script but a few lines of its own that
// sort a table by the column whose header is clicked.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Text with &, <, >, " and ' as character references, safe inside elements
// and quoted attribute values.
std::string html_escaped(const std::string& text);

// The lines of a tab-separated text split at its tabs; the first is the header.
std::vector<std::vector<std::string>> tab_separated_rows(const std::string& text);

// A table: the first row is the header. A sortable table sorts its body by a
// column when the column's header is clicked (again: the other way round);
// numbers sort as numbers, other cells as text after them.
std::string html_table(const std::vector<std::vector<std::string>>& rows, const std::string& id,
                       bool sortable);

// name: value pairs, such as the inputs and options of a run.
std::string html_definitions(const std::vector<std::pair<std::string, std::string>>& items);

// An SVG image (its own text, XML declaration dropped) with a caption.
std::string html_figure(const std::string& svg, const std::string& caption);

struct HtmlSection {
    std::string heading;
    std::string body;  // HTML
};

// The whole page: title, then each section under its heading; the sorting
// script is included once, at the end.
std::string html_page(const std::string& title, const std::vector<HtmlSection>& sections);
