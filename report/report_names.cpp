// Names of the trait, covariates, chromosomes and families for the report.
#include "report/report_names.h"

#include <cctype>

#include "io/text_input.h"
#include "report/text_lines.h"

namespace {

// Sets *slot to name, or checks that it already holds it.
bool agree(std::string* slot, std::string_view name, const TextFile& file, const TextLine& line, const std::string& what,
           std::string& error)
{
    // An empty slot means no name has been read yet, so the first name is stored and each later
    // one must match it exactly. On a mismatch the slot keeps its old name, which the message
    // quotes beside the new one.
    if (slot->empty() || *slot == name) {
        *slot = std::string(name);
        return true;
    }
    error = line_place(file, line) + what + " is " + quoted_token(name) + " here but " + quoted_token(*slot) +
            " before";
    return false;
}

}  // namespace

// Merges one file into names, so calls for several files add up. Names are stored line by line as
// they are accepted: after a failure, those from the earlier lines stay in names.
bool read_names_file(const std::string& path, ReportNames* names, std::string& error, bool keep_trait)
{
    TextFile file;
    if (!read_text_file(path, &file, error))
        return false;
    // The test for an empty file comes first because lines[0] would not exist. The header words
    // must match exactly, case included.
    if (file.lines.empty() || file.lines[0].tokens.size() != 3 || file.lines[0].tokens[0] != "FIELD" ||
        file.lines[0].tokens[1] != "INDEX" || file.lines[0].tokens[2] != "NAME") {
        error = path + ": the first line must be the header FIELD INDEX NAME";
        return false;
    }
    // Only the first file that passes the header test sets the path; later files leave it alone.
    if (names->names_path.empty())
        names->names_path = path;
    for (std::size_t i = 1; i < file.lines.size(); i++) {
        const TextLine& line = file.lines[i];
        int index = 0;
        if (line.tokens.size() != 3 || parse_int(line.tokens[1], &index) != IntParse::ok) {
            error = line_place(file, line) + "expected a field (trait, covariate or chromosome), a whole number and a name";
            return false;
        }
        std::string_view field = line.tokens[0], name = line.tokens[2];
        if (field == "trait" && index == 1) {
            // With keep_trait the line must still be well formed, but its name is neither stored
            // nor compared.
            if (!keep_trait && !agree(&names->trait, name, file, line, "the trait", error))
                return false;
        } else if (field == "covariate" && index >= 1 && index <= 10000) {
            // Lines may come in any order: covariate 3 read first makes three slots, with 1 and 2
            // left empty for later lines to fill. The bound of 10000 above limits how far one
            // mistyped index can grow the vector.
            if (names->covariates.size() < static_cast<std::size_t>(index))
                names->covariates.resize(static_cast<std::size_t>(index));
            if (!agree(&names->covariates[static_cast<std::size_t>(index) - 1], name, file, line,
                       "covariate " + std::to_string(index), error))
                return false;
        } else if (field == "chromosome") {
            // The index is the scan label itself and has no range test here. The lookup creates an
            // empty entry for a new label, which agree then fills.
            if (!agree(&names->chromosomes[index], name, file, line, "label " + std::to_string(index), error))
                return false;
        } else {
            error = line_place(file, line) + quoted_token(field) + " " + std::to_string(index) +
                    " is none of trait 1, covariate 1, 2, … and chromosome LABEL";
            return false;
        }
    }
    // This runs at the end of each file, over all names read so far. A file that names covariate 2
    // while covariate 1 is still unnamed is refused, even if a file read afterwards would name it.
    for (std::size_t c = 0; c < names->covariates.size(); c++) {
        if (names->covariates[c].empty()) {
            error = path + ": covariate " + std::to_string(c + 1) + " has no name, while covariate " +
                    std::to_string(names->covariates.size()) + " has one";
            return false;
        }
    }
    return true;
}

// Unlike read_names_file, this replaces the families of an earlier call instead of merging with
// them. After a failure in the rows, families holds just those found up to that line.
bool read_family_ids(const std::string& path, ReportNames* names, std::string& error)
{
    TextFile file;
    if (!read_text_file(path, &file, error))
        return false;
    names->ids_path = path;
    names->families.clear();
    // Columns are counted from 1 here so that 0 can mean not found; of two columns with the same
    // heading, the first is used.
    std::size_t id_column = 0, family_column = 0, width = 0;
    if (!file.lines.empty()) {
        const std::vector<std::string_view>& header = file.lines[0].tokens;
        width = header.size();
        for (std::size_t c = 0; c < header.size(); c++) {
            if (header[c] == "ID" && id_column == 0)
                id_column = c + 1;
            if (header[c] == "FAMILY" && family_column == 0)
                family_column = c + 1;
        }
    }
    if (id_column == 0 || family_column == 0) {
        error = path + ": the first line must be a header with the columns ID and FAMILY";
        return false;
    }
    std::map<std::string, long long, std::less<>> first_line;
    for (std::size_t i = 1; i < file.lines.size(); i++) {
        const TextLine& line = file.lines[i];
        int id = 0;
        if (line.tokens.size() != width || parse_int(line.tokens[id_column - 1], &id) != IntParse::ok ||
            id != static_cast<int>(i)) {
            error = line_place(file, line) + "expected identifier " + std::to_string(i) + " and " +
                    std::to_string(width) + " fields, as the header has";
            return false;
        }
        std::string_view family = line.tokens[family_column - 1];
        // Further members of the family just added need no work; only a change of family reaches
        // the map.
        if (!names->families.empty() && names->families.back() == family)
            continue;
        // emplace keeps the existing entry when the family is already there. For families A, A, B,
        // A the fourth individual fails, and the entry still gives the line where A began.
        auto [at, fresh] = first_line.emplace(std::string(family), line.number);
        if (!fresh) {
            error = line_place(file, line) + "the members of family " + quoted_token(family) +
                    " are not together; they began on line " + std::to_string(at->second);
            return false;
        }
        names->families.emplace_back(family);
    }
    if (names->families.empty()) {
        error = path + ": no individuals under the header";
        return false;
    }
    return true;
}

namespace {

// The chromosome's own name after a leading "chr" in any case, or nothing
// when the label has none.
std::string chromosome_name(const ReportNames& names, int label)
{
    auto found = names.chromosomes.find(label);
    if (found == names.chromosomes.end())
        return {};
    std::string name = found->second;
    // A name of just "chr" is kept whole, because an empty result would read as unnamed. "chr7"
    // gives "7" and "CHRX" gives "X". The casts are needed because tolower is undefined for
    // negative char values.
    if (name.size() > 3 && std::tolower(static_cast<unsigned char>(name[0])) == 'c' &&
        std::tolower(static_cast<unsigned char>(name[1])) == 'h' &&
        std::tolower(static_cast<unsigned char>(name[2])) == 'r')
        name.erase(0, 3);
    return name;
}

}  // namespace

std::string label_title(const ReportNames& names, int label)
{
    std::string chromosome = chromosome_name(names, label);
    return chromosome.empty() ? "Label " + std::to_string(label) : "Chromosome " + chromosome;
}

std::string label_words(const ReportNames& names, int label)
{
    std::string chromosome = chromosome_name(names, label);
    return chromosome.empty() ? "label " + std::to_string(label) : "chromosome " + chromosome;
}

std::string label_short(const ReportNames& names, int label)
{
    std::string chromosome = chromosome_name(names, label);
    return chromosome.empty() ? std::to_string(label) : chromosome;
}

std::string family_words(const ReportNames& names, int family)
{
    // Families count from 1, so family 1 is element 0. Zero, a negative number, a number past the
    // end or an empty list all fall through to the plain number.
    if (family >= 1 && static_cast<std::size_t>(family) <= names.families.size())
        return "family " + names.families[static_cast<std::size_t>(family) - 1];
    return "family " + std::to_string(family);
}
