// Pedigree files of linkage programs and the kinship their parent links give.
#include "pedigree/pedigree.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "io/text_input.h"
#include "io/line_reader.h"
#include "pedigree/marker_columns.h"

namespace {

// Names of a .ped line's five leading fields, for error lines.
const char* const kLeadingFields[5] = {"family", "individual", "father", "mother", "sex"};

// The parent identifier of a founder.
constexpr std::string_view kUnknownParent = "0";

std::string place(const std::string& path, long long line)
{
    return path + " line " + std::to_string(line);
}

std::string place(const std::string& path, long long line, int field, std::string_view name)
{
    return place(path, line) + ", field " + std::to_string(field) + " (" + std::string(name) + ")";
}

// The field codes of a .dat file, each with what it names in messages.
struct CodeName {
    FieldCode code;
    char letter;
    const char* meaning;
};
constexpr CodeName kFieldCodes[] = {
    {FieldCode::affection, 'A', "an affection status"},
    {FieldCode::trait, 'T', "a quantitative trait"},
    {FieldCode::covariate, 'C', "a covariate"},
    {FieldCode::marker, 'M', "a marker"},
    {FieldCode::skipped, 'S', "a skipped field"},
    {FieldCode::zygosity, 'Z', "a zygosity"},
};

const CodeName& code_name(FieldCode code)
{
    for (const CodeName& c : kFieldCodes)
        if (c.code == code)
            return c;
    return kFieldCodes[0];  // every code is in the table
}

// The code a .dat token names, in either case; false when it names none.
bool field_code(std::string_view token, FieldCode* code)
{
    if (token.size() != 1)
        return false;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
    for (const CodeName& c : kFieldCodes) {
        if (c.letter == letter) {
            *code = c.code;
            return true;
        }
    }
    return false;
}

// The code of columns.missing that token is, or -1.
int missing_code(std::string_view token, const std::vector<std::string>& missing)
{
    for (std::size_t c = 0; c < missing.size(); c++)
        if (token == missing[c])
            return static_cast<int>(c);
    double v = 0.0;
    if (!parse_number(token, &v))
        return -1;
    for (std::size_t c = 0; c < missing.size(); c++) {
        double code = 0.0;
        if (parse_number(missing[c], &code) && code == v)
            return static_cast<int>(c);
    }
    return -1;
}

std::string code_list(const std::vector<std::string>& missing)
{
    if (missing.empty())
        return "no missing codes are given";
    std::string text = "missing codes: ";
    for (std::size_t c = 0; c < missing.size(); c++)
        text += (c ? " " : "") + missing[c];
    return text;
}

// The value at a .ped column: false and *present = false when it is missing
// (counted against its code); an error line when it is neither missing nor a
// finite number, or for the sex column, neither missing nor 0, 1 or 2.
bool read_value(const std::string& path, long long line, int column, const std::string& name,
                std::string_view token, const std::vector<std::string>& missing, Pedigree* ped, bool* present,
                double* value, std::string& error)
{
    *present = false;
    int code = missing_code(token, missing);
    if (code >= 0) {
        ped->missing_counts[static_cast<std::size_t>(code)]++;
        return true;
    }
    if (column == kSexColumn) {
        if (token == "0") {
            ped->unknown_sex++;
            return true;
        }
        if (token != "1" && token != "2") {
            error = place(path, line, column, name) + ": " + quoted_token(token) +
                    " is not a sex (1 or 2, 0 when unknown; " + code_list(missing) + ")";
            return false;
        }
        *present = true;
        *value = token == "1" ? 0.0 : 1.0;
        return true;
    }
    double v = 0.0;
    if (!parse_number(token, &v) || !std::isfinite(v)) {
        error = place(path, line, column, name) + ": " + quoted_token(token) + " is not a finite number (" +
                code_list(missing) + ")";
        return false;
    }
    *present = true;
    *value = v;
    return true;
}

}  // namespace

bool read_dat(const std::string& path, DatFile* dat, std::string& error)
{
    dat->path = path;
    dat->fields.clear();
    dat->ped_columns = 5;
    LineReader reader;
    if (!open_lines(path, &reader, error))
        return false;
    std::string line;
    std::vector<std::string_view> fields;
    while (next_line(&reader, line, error)) {
        split_fields(line, &fields);
        if (fields.empty())
            continue;
        std::string_view code = fields[0];
        if (code == "E" || code == "e")
            return true;
        DatField field;
        if (!field_code(code, &field.code)) {
            error = place(path, reader.line_number, 1, "code") + ": " + quoted_token(code) +
                    " is not a field code (A, T, C, M, S, Z or E)";
            return false;
        }
        if (fields.size() != 2) {
            error = place(path, reader.line_number) + ": " + std::to_string(fields.size()) +
                    " fields where a code and a name are expected";
            return false;
        }
        field.name = std::string(fields[1]);
        field.line = reader.line_number;
        field.column = dat->ped_columns + 1;
        dat->ped_columns += field.code == FieldCode::marker ? 2 : 1;
        dat->fields.push_back(field);
    }
    return error.empty();
}

bool find_quantitative(const DatFile& dat, const std::string& name, const std::string& option,
                       int* column, std::string& error)
{
    const DatField* found = nullptr;
    for (const DatField& field : dat.fields) {
        if (field.name != name)
            continue;
        if (found != nullptr) {
            error = dat.path + " names " + quoted_token(name) + " on line " + std::to_string(found->line) +
                    " and on line " + std::to_string(field.line) + "; " + option + " needs one field";
            return false;
        }
        found = &field;
    }
    if (found == nullptr) {
        error = dat.path + " has no field " + quoted_token(name) + " (" + option + ")";
        return false;
    }
    if (found->code != FieldCode::trait && found->code != FieldCode::covariate) {
        error = place(dat.path, found->line, 1, "code") + ": " + quoted_token(name) + " is " +
                code_name(found->code).meaning + " (" + code_name(found->code).letter + "), but " + option +
                " needs a quantitative trait or covariate (T or C)";
        return false;
    }
    *column = found->column;
    return true;
}

std::vector<std::string> usual_missing_codes()
{
    return {"x", "X", ".", "NA", "-99.999"};
}

bool find_covariate(const DatFile& dat, const std::string& name, const std::string& option, int* column,
                    std::string& error)
{
    if (name == kSexCovariate &&
        std::none_of(dat.fields.begin(), dat.fields.end(), [&](const DatField& f) { return f.name == name; })) {
        *column = kSexColumn;
        return true;
    }
    return find_quantitative(dat, name, option, column, error);
}

bool parents_first_order(const PedFamily& family, std::vector<int>* order, int* culprit)
{
    // Kahn's order: a member goes once every known parent has gone.
    int n = static_cast<int>(family.people.size());
    std::vector<int> waiting(n, 0);
    std::vector<std::vector<int>> children(n);
    for (int i = 0; i < n; i++) {
        for (int parent : {family.people[i].father, family.people[i].mother}) {
            if (parent >= 0) {
                waiting[i]++;
                children[parent].push_back(i);
            }
        }
    }
    order->clear();
    for (int i = 0; i < n; i++)
        if (waiting[i] == 0)
            order->push_back(i);
    for (std::size_t next = 0; next < order->size(); next++)
        for (int child : children[(*order)[next]])
            if (--waiting[child] == 0)
                order->push_back(child);
    if (static_cast<int>(order->size()) == n)
        return true;
    // Everyone left over has a parent left over; n steps up from any of them
    // end on a cycle of ancestors.
    auto up = [&](int i) {
        const Person& p = family.people[i];
        return p.father >= 0 && waiting[p.father] > 0 ? p.father : p.mother;
    };
    int at = 0;
    while (waiting[at] == 0)
        at++;
    for (int step = 0; step < n; step++)
        at = up(at);
    // The member of the cycle that comes first in the file.
    *culprit = at;
    for (int i = up(at); i != at; i = up(i))
        *culprit = std::min(*culprit, i);
    return false;
}

void twice_kinship_matrix(const PedFamily& family, const std::vector<int>& order, std::vector<double>* matrix)
{
    // Kinship coefficients φ in an order with parents before children; an
    // unknown parent is a founder, unrelated to all and not inbred:
    //   φ(i, i) = (1 + φ(f, m)) / 2        (1/2 when a parent is unknown)
    //   φ(i, j) = (φ(f, j) + φ(m, j)) / 2  for j earlier than i, with
    //             φ(unknown, j) = 0,
    // which holds because j, coming earlier, is not i's descendant. The
    // matrix holds 2φ: 1 + F on the diagonal, 1/2 for sibs and for parent
    // and child. MZ twins carry one genome: a twin placed after another of
    // its set takes that one's row, φ(i, j) = φ(t, j) for every earlier j
    // and φ(i, t) = φ(i, i) = φ(t, t), and its descendants follow from it.
    std::size_t n = family.people.size();
    std::vector<double> phi(n * n, 0.0);
    auto at = [&](int a, int b) -> double& { return phi[static_cast<std::size_t>(a) * n + static_cast<std::size_t>(b)]; };
    std::vector<int> placed_twin(n, -1);  // by a twin set's first member: its member placed first
    for (std::size_t t = 0; t < order.size(); t++) {
        int i = order[t];
        int set = family.people[i].twin;
        int twin = set >= 0 ? placed_twin[set] : -1;
        if (set >= 0 && twin < 0)
            placed_twin[set] = i;
        if (twin >= 0) {
            at(i, i) = at(twin, twin);
            for (std::size_t u = 0; u < t; u++) {
                int j = order[u];
                at(i, j) = at(twin, j);
                at(j, i) = at(i, j);
            }
            continue;
        }
        int f = family.people[i].father;
        int m = family.people[i].mother;
        at(i, i) = f >= 0 && m >= 0 ? (1.0 + at(f, m)) / 2.0 : 0.5;
        for (std::size_t u = 0; u < t; u++) {
            int j = order[u];
            double from_father = f >= 0 ? at(f, j) : 0.0;
            double from_mother = m >= 0 ? at(m, j) : 0.0;
            at(i, j) = (from_father + from_mother) / 2.0;
            at(j, i) = at(i, j);
        }
    }
    matrix->assign(n * n, 0.0);
    for (std::size_t c = 0; c < n * n; c++)
        (*matrix)[c] = 2.0 * phi[c];
}

bool read_ped(const std::string& path, const DatFile& dat, const PedColumns& columns, Pedigree* ped,
              std::string& error)
{
    ped->path = path;
    ped->families.clear();
    ped->family_index.clear();
    ped->scanned_total = 0;
    ped->covariate_count = columns.covariates.size();
    ped->missing_counts.assign(columns.missing.size(), 0);
    ped->unknown_sex = 0;
    LineReader reader;
    if (!open_lines(path, &reader, error))
        return false;

    // Field names by .ped column, for error lines.
    std::vector<std::string> column_names(static_cast<std::size_t>(dat.ped_columns) + 1);
    for (int c = 1; c <= 5; c++)
        column_names[c] = kLeadingFields[c - 1];
    for (const DatField& field : dat.fields) {
        column_names[field.column] = field.name;
        if (field.code == FieldCode::marker)
            column_names[field.column + 1] = field.name;
    }

    int zygosity_column = 0;
    if (!prepare_marker_columns(dat, ped, &zygosity_column, error))
        return false;
    if (!columns.markers)
        ped->markers.clear();
    if (!columns.twins)
        zygosity_column = 0;
    // Each family's Z values by people index, when twins are read.
    std::vector<std::vector<std::string>> zygosity;

    // Members in .ped order, as (family, person) indices, for the identifiers.
    std::vector<std::pair<int, int>> in_order;
    std::string line;
    std::vector<std::string_view> fields;
    while (next_line(&reader, line, error)) {
        split_fields(line, &fields);
        if (fields.empty())
            continue;
        if (static_cast<int>(fields.size()) != dat.ped_columns) {
            error = place(path, reader.line_number) + ": " + std::to_string(fields.size()) + " fields, but " +
                    dat.path + " describes " + std::to_string(dat.ped_columns) +
                    " (family, individual, father, mother, sex, then its fields)";
            return false;
        }
        std::string family_id(fields[0]);
        auto [slot, added] = ped->family_index.emplace(family_id, static_cast<int>(ped->families.size()));
        if (added) {
            ped->families.emplace_back();
            ped->families.back().id = family_id;
        }
        int f = slot->second;
        PedFamily& family = ped->families[f];

        Person person;
        person.id = std::string(fields[1]);
        person.father_id = std::string(fields[2]);
        person.mother_id = std::string(fields[3]);
        person.line = reader.line_number;
        // Only what twins are checked against; the column's values are
        // checked where sex is a covariate.
        person.sex = fields[kSexColumn - 1] == "1" ? 1 : fields[kSexColumn - 1] == "2" ? 2 : 0;
        if (person.id == kUnknownParent) {
            error = place(path, person.line, 2, "individual") +
                    ": 0 cannot name an individual; it marks an unknown parent";
            return false;
        }
        auto [known, fresh] = family.index.emplace(person.id, static_cast<int>(family.people.size()));
        if (!fresh) {
            error = place(path, person.line, 2, "individual") + ": individual " + quoted_token(person.id) +
                    " of family " + quoted_token(family_id) + " is also on line " +
                    std::to_string(family.people[known->second].line);
            return false;
        }

        bool present = false;
        person.scanned = columns.trait > 0;
        if (columns.trait > 0 &&
            !read_value(path, person.line, columns.trait, column_names[columns.trait], fields[columns.trait - 1],
                        columns.missing, ped, &present, &person.trait, error))
            return false;
        person.scanned = person.scanned && present;
        for (int column : columns.covariates) {
            double value = 0.0;
            if (!read_value(path, person.line, column, column_names[column], fields[column - 1],
                            columns.missing, ped, &present, &value, error))
                return false;
            person.covariates.push_back(value);
            person.scanned = person.scanned && present;
        }
        if (!read_marker_alleles(path, person.line, fields, ped, &person, error))
            return false;
        if (zygosity_column > 0) {
            zygosity.resize(ped->families.size());
            zygosity[f].emplace_back(fields[zygosity_column - 1]);
        }
        in_order.emplace_back(f, static_cast<int>(family.people.size()));
        family.people.push_back(std::move(person));
    }
    if (!error.empty())
        return false;

    for (auto [f, i] : in_order) {
        Person& person = ped->families[f].people[i];
        if (person.scanned) {
            person.scan_id = ++ped->scanned_total;
            ped->families[f].scanned.push_back(i);
        }
    }

    for (std::size_t fi = 0; fi < ped->families.size(); fi++) {
        PedFamily& family = ped->families[fi];
        for (Person& person : family.people) {
            for (int field : {3, 4}) {
                const std::string& parent = field == 3 ? person.father_id : person.mother_id;
                if (parent == kUnknownParent)
                    continue;
                auto found = family.index.find(parent);
                if (found == family.index.end()) {
                    error = place(path, person.line, field, kLeadingFields[field - 1]) + ": " +
                            quoted_token(parent) + " is not a member of family " + quoted_token(family.id);
                    return false;
                }
                (field == 3 ? person.father : person.mother) = found->second;
            }
        }
        if (zygosity_column > 0 &&
            !find_twin_sets(path, zygosity_column, column_names[zygosity_column],
                            zygosity[fi], &family, error))
            return false;
        std::vector<int> order;
        int culprit = 0;
        if (!parents_first_order(family, &order, &culprit)) {
            const Person& p = family.people[culprit];
            // The link that the walk in parents_first_order follows round
            // the cycle: the father's when he is left over too.
            bool father_left = p.father >= 0 && std::find(order.begin(), order.end(), p.father) == order.end();
            int field = father_left ? 3 : 4;
            error = place(path, p.line, field, kLeadingFields[field - 1]) + ": individual " + quoted_token(p.id) +
                    " of family " + quoted_token(family.id) + " is their own ancestor";
            return false;
        }
        std::vector<double> matrix;
        twice_kinship_matrix(family, order, &matrix);
        std::size_t n = family.people.size();
        std::size_t k = family.scanned.size();
        family.twice_kinship.assign(pair_count(k), 0.0);
        for (std::size_t b = 0; b < k; b++)
            for (std::size_t a = 0; a <= b; a++)
                family.twice_kinship[pair_index(a, b)] =
                    matrix[static_cast<std::size_t>(family.scanned[a]) * n + static_cast<std::size_t>(family.scanned[b])];
    }
    return true;
}
