// Marker and zygosity columns of .ped files.
#include "pedigree/marker_columns.h"

#include <unordered_map>

#include "io/text_input.h"

namespace {

// Tokens of an allele that is not known.
bool missing_allele(std::string_view token)
{
    return token == "0" || token == "x" || token == "X" || token == ".";
}

// Columns are counted from 1 here, as in the .dat layout, so column 6 is the first field after
// sex.
std::string field_place(const std::string& path, long long line, int column, const std::string& name)
{
    return path + " line " + std::to_string(line) + ", field " + std::to_string(column) + " (" + name + ")";
}

}  // namespace

bool prepare_marker_columns(const DatFile& dat, Pedigree* ped, int* zygosity_column, std::string& error)
{
    // Marker order here follows the .dat file and fixes the allele positions that
    // read_marker_alleles uses. read_ped may empty the list afterwards, but the check for a second
    // zygosity field has then already run.
    ped->markers.clear();
    *zygosity_column = 0;
    long long zygosity_line = 0;
    for (const DatField& field : dat.fields) {
        if (field.code == FieldCode::marker) {
            PedMarker marker;
            marker.name = field.name;
            marker.dat_line = field.line;
            marker.column = field.column;
            ped->markers.push_back(std::move(marker));
        } else if (field.code == FieldCode::zygosity) {
            // Zero can stand for "none yet" because read_dat numbers the described fields from
            // column 6 up.
            if (*zygosity_column != 0) {
                error = dat.path + " line " + std::to_string(field.line) + ": a second zygosity field (Z), after line " +
                        std::to_string(zygosity_line) + "; MZ twins are read from one";
                return false;
            }
            *zygosity_column = field.column;
            zygosity_line = field.line;
        }
    }
    return true;
}

bool read_marker_alleles(const std::string& path, long long line, const std::vector<std::string_view>& fields,
                         Pedigree* ped, Person* person, std::string& error)
{
    // Marker m, counted from 0, owns entries 2m and 2m+1. Each holds a 1-based label number, and 0
    // stays where the genotype is missing.
    person->alleles.assign(2 * ped->markers.size(), 0);
    for (std::size_t m = 0; m < ped->markers.size(); m++) {
        PedMarker& marker = ped->markers[m];
        // marker.column is the 1-based column of the first allele: for column 6 the two alleles
        // are fields[5] and fields[6]. Nothing is bounds-checked here; read_ped has already
        // refused lines whose field count differs from dat.ped_columns.
        std::string_view first = fields[static_cast<std::size_t>(marker.column) - 1];
        std::string_view second = fields[static_cast<std::size_t>(marker.column)];
        bool first_missing = missing_allele(first);
        if (first_missing != missing_allele(second)) {
            // The message points at the known allele, the one that stands beside the missing one.
            int column = first_missing ? marker.column + 1 : marker.column;
            error = field_place(path, line, column, marker.name) + ": allele " +
                    quoted_token(first_missing ? second : first) +
                    " beside a missing one (0, x or .); a genotype is known or missing as a whole";
            return false;
        }
        if (first_missing)
            continue;
        for (int a = 0; a < 2; a++) {
            std::string label(a == 0 ? first : second);
            // The number offered is the label count plus one, taken before the push below, so the
            // label numbered c sits at labels[c - 1]. Genotypes "A G" and then "G G" give 1 2 and
            // 2 2. A label seen before keeps its old number, since emplace leaves an existing
            // entry alone.
            auto [slot, added] = marker.label_index.emplace(label, static_cast<int>(marker.labels.size()) + 1);
            if (added)
                marker.labels.push_back(label);
            person->alleles[2 * m + static_cast<std::size_t>(a)] = slot->second;
        }
    }
    return true;
}

bool no_twin(std::string_view zygosity)
{
    return zygosity == "0" || missing_allele(zygosity);
}

bool find_twin_sets(const std::string& path, int zygosity_column, const std::string& zygosity_name,
                    const std::vector<std::string>& zygosity, PedFamily* family, std::string& error)
{
    // Maps each Z value to the people index of its first holder. It is local to the call, so the
    // same value in two families does not join them.
    std::unordered_map<std::string, int> first_of;
    for (std::size_t i = 0; i < family->people.size(); i++) {
        Person& person = family->people[i];
        person.twin = -1;
        if (no_twin(zygosity[i]))
            continue;
        auto [slot, added] = first_of.emplace(zygosity[i], static_cast<int>(i));
        if (added)
            continue;  // a twin once a second member has the value
        // The set is named by its first member's index, which that member carries too. Z values 1,
        // 0, 1, 1 give twin 0, -1, 0, 0. twice_kinship_matrix relies on this shared index to find
        // the twin placed earlier.
        person.twin = slot->second;
        family->people[slot->second].twin = slot->second;
        const Person& first = family->people[slot->second];
        // Identifiers are compared as text, so two members whose parents are all given as 0 pass
        // as having the same parents.
        if (first.father_id != person.father_id || first.mother_id != person.mother_id) {
            error = field_place(path, person.line, zygosity_column, zygosity_name) + ": " +
                    quoted_token(person.id) + " and " + quoted_token(first.id) + " (line " +
                    std::to_string(first.line) + ") of family " + quoted_token(family->id) + " share the value " +
                    quoted_token(zygosity[i]) + " of MZ twins but not their parents";
            return false;
        }
        // One zygote, one sex; an unknown sex (0 or anything but 1 and 2)
        // agrees with either.
        if (first.sex != 0 && person.sex != 0 && first.sex != person.sex) {
            error = field_place(path, person.line, kSexColumn, "sex") + ": " + quoted_token(person.id) +
                    " has sex " + std::to_string(person.sex) + " but " + quoted_token(first.id) + " (line " +
                    std::to_string(first.line) + ") of family " + quoted_token(family->id) + ", with the value " +
                    quoted_token(zygosity[i]) + " of MZ twins in field " + std::to_string(zygosity_column) + " (" +
                    zygosity_name + "), has sex " + std::to_string(first.sex);
            return false;
        }
    }
    return true;
}
