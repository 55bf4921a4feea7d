// Phenotype input: the phenotype information file (families, sizes and the
// columns to use) and the phenotype file of one record per individual.
#include "input/phenotype_input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "input/family_storage.h"
#include "io/text_input.h"
#include "numerics/arrays.h"

namespace {

// Families larger than this would overflow the int index of a k x k pair
// matrix packed in one row.
constexpr int kMaxFamilySize = 46340;

// Reads one integer field of the information file, naming it in the error.
bool read_int_field(FILE* in, const std::string& path, const std::string& field,
                    int* value, std::string& error)
{
    std::string token;
    if (!read_token(in, token)) {
        // The causes are told apart in this order: a token over the length limit, then a stream
        // error, and only when neither holds is the file taken to have ended.
        if (token_too_long(token))
            error = path + ": " + field + " " + too_long_text(token);
        else if (std::ferror(in))
            error = "Fail to read the phenotype infomation file " + path + "!";
        else
            error = path + ": the file ends before " + field;
        return false;
    }
    switch (parse_int(token, value)) {
    case IntParse::ok:
        return true;
    case IntParse::malformed:
        error = path + ": " + field + ": expected a whole number, found " + quoted_token(token);
        return false;
    case IntParse::out_of_range:
        error = path + ": " + field + ": " + quoted_token(token) + " is too large";
        return false;
    }
    return false;
}

bool check_column(const std::string& path, const std::string& field, int column, int columns,
                  std::string& error)
{
    if (column >= 1 && column <= columns)
        return true;
    error = path + ": " + field + " is " + std::to_string(column) +
            ", outside the record's columns 1.." + std::to_string(columns);
    return false;
}

}  // namespace

// Reads the fields in a fixed order: phenotype file name, family count, that many sizes, column
// count, trait column, covariate count, that many covariate columns, identifier column. Thus
// "p.txt 2 3 4 6 5 1 4 2" means families of 3 and 4, records of 6 columns, the trait in 5, one
// covariate in 4 and the identifier in 2. The lists in info are appended to without being cleared,
// so info must come in fresh, and a failed read leaves it partly filled.
bool read_phenotype_info(const std::string& path, PhenotypeInfo& info, std::string& error)
{
    File file(std::fopen(path.c_str(), "r"));
    if (!file) {
        error = "Fail to read the phenotype infomation file " + path + "!";
        return false;
    }
    FILE* in = file.get();

    if (!read_token(in, info.pheno_path, kMaxPathTokenLength)) {
        if (token_too_long(info.pheno_path, kMaxPathTokenLength))
            error = path + ": the phenotype file name " + too_long_text(info.pheno_path, kMaxPathTokenLength);
        else if (std::ferror(in))
            error = "Fail to read the phenotype infomation file " + path + "!";
        else
            error = path + ": the file ends before the phenotype file name";
        return false;
    }

    int families = 0;
    if (!read_int_field(in, path, "the family count", &families, error))
        return false;
    if (families < 1) {
        error = path + ": the family count is " + std::to_string(families) +
                "; there must be at least one family";
        return false;
    }

    // Sizes are kept in a growing list, so that a family count far beyond
    // what the file holds ends in an error line, not in a huge allocation.
    long long individuals = 0;
    // kmax is at least 2 even when each family has one member: sizes 1, 1 give 2, and sizes 1, 4,
    // 3 give 4.
    info.kmax = 2;
    for (int i = 1; i <= families; i++) {
        std::string field = "the size of family " + std::to_string(i);
        int size = 0;
        if (!read_int_field(in, path, field, &size, error))
            return false;
        if (size < 1) {
            error = path + ": " + field + " is " + std::to_string(size) +
                    "; a family needs at least one member";
            return false;
        }
        // 46340 squared is 2147395600, which fits an int; 46341 squared is 2147488281, which does
        // not. The bound carries over to kmax.
        if (size > kMaxFamilySize) {
            error = path + ": " + field + " is " + std::to_string(size) +
                    "; a family may have at most " + std::to_string(kMaxFamilySize) + " members";
            return false;
        }
        info.sizes.push_back(size);
        individuals += size;
        if (size > info.kmax)
            info.kmax = size;
    }

    if (!read_int_field(in, path, "the column count", &info.columns, error))
        return false;
    if (info.columns < 1) {
        error = path + ": the column count is " + std::to_string(info.columns) +
                "; a record needs at least one column";
        return false;
    }
    if (!read_int_field(in, path, "the trait column", &info.trait_column, error) ||
        !check_column(path, "the trait column", info.trait_column, info.columns, error))
        return false;
    int covariates = 0;
    if (!read_int_field(in, path, "the covariate count", &covariates, error))
        return false;
    if (covariates < 0) {
        error = path + ": the covariate count is " + std::to_string(covariates) +
                "; it cannot be negative";
        return false;
    }
    // The c-th number read becomes covariate c in X. A column may be named twice, or also be the
    // trait or identifier column; read_pheno_file then serves all its uses from one slot.
    for (int c = 1; c <= covariates; c++) {
        std::string field = "covariate column " + std::to_string(c);
        int column = 0;
        if (!read_int_field(in, path, field, &column, error) ||
            !check_column(path, field, column, info.columns, error))
            return false;
        info.covariates.push_back(column);
    }
    if (!read_int_field(in, path, "the identifier column", &info.id_column, error) ||
        !check_column(path, "the identifier column", info.id_column, info.columns, error))
        return false;

    // Each size is at least 1, so the only total refused here is 1. trait_summary divides by N -
    // 1, which would be zero for it.
    if (individuals < 2) {
        error = path + ": the families hold " + std::to_string(individuals) +
                " individual in all; at least two are needed";
        return false;
    }
    // Every later index into the run's storage is an int: the pooled lists and
    // the parameter vector go up to k_max * En + Ep + 2, a family's covariate
    // row up to k_max * Ep.
    long long kmax = info.kmax;
    // kmax is a long long here so that the products cannot wrap before the comparison. With a
    // largest family of 46340, 50000 families give 2317000000, above INT_MAX (2147483647), and the
    // file is refused.
    if (kmax * families + covariates + 2 > INT_MAX || kmax * covariates > INT_MAX) {
        error = path + ": " + std::to_string(families) + " families of up to " +
                std::to_string(info.kmax) + " members with " + std::to_string(covariates) +
                " covariates are more than this program can index";
        return false;
    }
    return true;
}

namespace {

// The arrays of one call, released unless the call succeeds and hands them
// to the run's data.
struct FamilyArrays {
    // The destructor passes these bounds to the free calls, so they must be set before ki is
    // allocated and stay unchanged while the arrays are owned.
    int n = 0, kmax = 0, p = 0;
    // Sizes ki[1..n]. A non-null ki also marks that this struct owns all six arrays.
    int* ki = nullptr;
    double** X = nullptr;
    double** Y = nullptr;
    int** id = nullptr;
    // locY and uniqY are allocated here but not filled by the read. uniqY has kmax * n places,
    // enough even when all trait values differ.
    int** locY = nullptr;
    double* uniqY = nullptr;

    ~FamilyArrays()
    {
        if (ki != nullptr) {
            free_dvector(uniqY, 1, static_cast<long>(kmax) * n);
            free_imatrix(locY, 1, n, 1, kmax);
            free_imatrix(id, 1, n, 1, kmax);
            free_dmatrix(Y, 1, n, 1, kmax);
            free_dmatrix(X, 1, n, 1, static_cast<long>(kmax) * p);
            free_ivector(ki, 1, n);
        }
    }
};

std::string record_place(long record, int i, int j, int column)
{
    return "record " + std::to_string(record) + " (family " + std::to_string(i) + ", member " +
           std::to_string(j) + "), column " + std::to_string(column);
}

// One column that a field names, as read in the current record.
struct NamedValue {
    int column = 0;
    // The text as the file has it, kept so that an error quotes what was written and not a
    // reformatted number.
    std::string token;
    double value = 0.0;
};

// A value the model uses must be a finite number.
bool check_finite(const std::string& path, const std::string& place, const std::string& what,
                  const NamedValue& v, std::string& error)
{
    if (std::isfinite(v.value))
        return true;
    error = path + ": " + place + ": " + what + " is " + quoted_token(v.token) + ", not a finite number";
    return false;
}

// Pair records find an individual by its identifier, so two individuals with
// one identifier could not be told apart.
bool check_unique_identifiers(const std::string& path, const FamilyArrays& a, int id_column,
                              std::string& error)
{
    struct Holder {
        int id;
        long record;
        int family, member;
    };
    std::vector<Holder> holders;
    long record = 0;
    for (int i = 1; i <= a.n; i++)
        for (int j = 1; j <= a.ki[i]; j++)
            holders.push_back({a.id[i][j], ++record, i, j});
    // Equal identifiers become neighbours, earliest record first. The record has to be part of the
    // key because std::sort does not keep the order of equal elements.
    std::sort(holders.begin(), holders.end(), [](const Holder& x, const Holder& y) {
        return x.id != y.id ? x.id < y.id : x.record < y.record;
    });
    // Of all repeats the one earliest in the file is reported, beside the
    // first record with that identifier.
    const Holder* repeat = nullptr;
    const Holder* original = nullptr;
    std::size_t group = 0;  // first holder of the current identifier
    for (std::size_t k = 1; k < holders.size(); k++) {
        // Only the second holder of a group is a candidate, since later ones lie further on in the
        // file. Identifiers 7, 5, 5, 7 sort to records 2, 3 for 5 and 1, 4 for 7; the candidates
        // are records 3 and 4, and record 3 is reported beside record 2.
        if (holders[k].id != holders[group].id) {
            group = k;
        } else if (k == group + 1 && (repeat == nullptr || holders[k].record < repeat->record)) {
            repeat = &holders[k];
            original = &holders[group];
        }
    }
    if (repeat == nullptr)
        return true;
    error = path + ": " + record_place(repeat->record, repeat->family, repeat->member, id_column) +
            ": the identifier " + std::to_string(repeat->id) + " is already that of record " +
            std::to_string(original->record) + " (family " + std::to_string(original->family) + ", member " +
            std::to_string(original->member) + ")";
    return false;
}

// Needs a with its bounds set, ki filled and the arrays allocated. Fields are taken in sequence,
// info.columns of them to a record, and ki decides which family a record belongs to. Values are
// gathered in one slot per named column and copied to X, Y and id once the record is complete. On
// failure the arrays are left partly filled, and the caller drops them.
bool read_pheno_file(const PhenotypeInfo& info, FamilyArrays& a, std::string& error)
{
    const std::string& path = info.pheno_path;
    File file(std::fopen(path.c_str(), "r"));
    if (!file) {
        error = "Fail to read the phenotype file " + path + "!";
        return false;
    }
    FILE* in = file.get();

    // Only the named columns are kept, in increasing column order, so that a
    // record costs no memory in proportion to its column count.
    std::vector<int> columns(info.covariates);
    columns.push_back(info.trait_column);
    columns.push_back(info.id_column);
    // Covariates 4 and 2, trait 5 and identifier 2 give 4, 2, 5, 2, which becomes 2, 4, 5. unique
    // drops only neighbouring repeats, so the sort must come first.
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    std::vector<NamedValue> named(columns.size());
    for (std::size_t s = 0; s < columns.size(); s++)
        named[s].column = columns[s];
    // The binary search finds an exact match because each column asked for was put in the sorted
    // list. In the example above covariate 1 gets slot 1, covariate 2 and the identifier share
    // slot 0, and the trait gets slot 2.
    auto slot_of = [&](int column) {
        return static_cast<std::size_t>(std::lower_bound(columns.begin(), columns.end(), column) -
                                        columns.begin());
    };
    const int p = a.p;
    std::vector<std::size_t> covariate_slot(p + 1);
    for (int c = 1; c <= p; c++)
        covariate_slot[c] = slot_of(info.covariates[c - 1]);
    const std::size_t trait_slot = slot_of(info.trait_column);
    const std::size_t id_slot = slot_of(info.id_column);

    const int A = info.columns;
    std::string token;
    long record = 0;
    for (int i = 1; i <= a.n; i++) {
        for (int j = 1; j <= a.ki[i]; j++) {
            record++;
            // A single cursor is enough because both col and the named columns increase without
            // repeats. A repeated entry in columns would stall it and leave the later slots
            // unfilled.
            std::size_t next_slot = 0;
            for (int col = 1; col <= A; col++) {
                if (!read_token(in, token)) {
                    if (token_too_long(token))
                        error = path + ": " + record_place(record, i, j, col) + ": the field " +
                                too_long_text(token);
                    else if (std::ferror(in))
                        error = "Fail to read the phenotype file " + path + "!";
                    else
                        error = path + ": the file ends in " + record_place(record, i, j, col) +
                                "; a record holds " + std::to_string(A) + " numbers";
                    return false;
                }
                // Unnamed columns are dropped, but must still be numbers.
                double value = 0.0;
                if (!parse_number(token, &value)) {
                    error = path + ": " + record_place(record, i, j, col) +
                            ": expected a number, found " + quoted_token(token);
                    return false;
                }
                if (next_slot < named.size() && named[next_slot].column == col) {
                    named[next_slot].token = token;
                    named[next_slot].value = value;
                    next_slot++;
                }
            }

            // These checks wait until the whole record is read, so a field that is no number is
            // reported before an infinite covariate of the same record, wherever the two stand.
            for (int c = 1; c <= p; c++) {
                const NamedValue& v = named[covariate_slot[c]];
                if (!check_finite(path, record_place(record, i, j, v.column),
                                  "covariate " + std::to_string(c), v, error))
                    return false;
                // With p = 3, covariate 1 of member 2 goes to place 4. The index is at most kmax *
                // p, which read_phenotype_info has held within int.
                a.X[i][(j - 1) * p + c] = v.value;
            }
            const NamedValue& trait = named[trait_slot];
            if (!check_finite(path, record_place(record, i, j, trait.column), "the trait value",
                              trait, error))
                return false;
            a.Y[i][j] = trait.value;

            // Truncation toward zero, defined only for values inside int's range.
            const NamedValue& id = named[id_slot];
            if (!check_finite(path, record_place(record, i, j, id.column), "the identifier", id,
                              error))
                return false;
            // The limits lie one beyond int's, are strict, and are exact as doubles: 2147483647
            // passes and 2147483648 does not. 2147483647.5 also passes here, and the whole number
            // test below turns it away.
            if (!(id.value > static_cast<double>(INT_MIN) - 1.0 &&
                  id.value < static_cast<double>(INT_MAX) + 1.0)) {
                error = path + ": " + record_place(record, i, j, id.column) + ": the identifier " +
                        quoted_token(id.token) + " is too large";
                return false;
            }
            // An identifier names one individual: 2.5 is no one's, though
            // 17.0 and 1e1 are whole numbers written another way.
            if (std::trunc(id.value) != id.value) {
                error = path + ": " + record_place(record, i, j, id.column) + ": the identifier " +
                        quoted_token(id.token) + " is not a whole number";
                return false;
            }
            a.id[i][j] = static_cast<int>(id.value);
        }
    }
    // Repeats are looked for only after the last record, so a fault within a record is reported
    // first.
    return check_unique_identifiers(path, a, info.id_column, error);
}

}  // namespace

// Goes through the information file, the memory check, the allocation and the phenotype file, and
// writes to run only after all of them succeed. run must not own phenotype arrays on entry, since
// its pointers are overwritten without being freed.
bool read_phenotypes(const char* info_path, RunData& run, std::string& pheno_path, std::string& error)
{
    PhenotypeInfo info;
    if (!read_phenotype_info(info_path, info, error))
        return false;
    if (!check_family_memory(info_path, static_cast<long>(info.sizes.size()), info.kmax,
                             static_cast<long>(info.covariates.size()), error))
        return false;

    FamilyArrays a;
    a.n = static_cast<int>(info.sizes.size());
    a.kmax = info.kmax;
    a.p = static_cast<int>(info.covariates.size());
    const long kn = static_cast<long>(a.kmax) * a.n;
    a.ki = ivector(1, a.n);
    for (int i = 1; i <= a.n; i++)
        a.ki[i] = info.sizes[i - 1];
    // Without covariates p is 0 and the column range is 1..0; the loops over covariates then never
    // run, so no element is touched.
    a.X = dmatrix(1, a.n, 1, static_cast<long>(a.kmax) * a.p);
    a.Y = dmatrix(1, a.n, 1, a.kmax);
    a.id = imatrix(1, a.n, 1, a.kmax);
    a.locY = imatrix(1, a.n, 1, a.kmax);
    a.uniqY = dvector(1, kn);

    if (!read_pheno_file(info, a, error))
        return false;

    run.En = a.n;
    run.Eki = a.ki;
    run.Ep = a.p;
    run.Epnorm = a.p + 1;
    run.Ekmax = a.kmax;
    run.EX = a.X;
    run.EY = a.Y;
    run.Eid = a.id;
    run.ElocY = a.locY;
    run.EuniqY = a.uniqY;
    // Clearing ki alone is enough to keep the arrays alive, because the destructor tests no other
    // pointer.
    a.ki = nullptr;  // now the run's
    pheno_path = info.pheno_path;
    return true;
}

// Eki plays the part that ki has in FamilyArrays: non-null means the six arrays are there to free.
void release_phenotypes(RunData& run)
{
    if (run.Eki != nullptr) {
        // The ranges are rebuilt from En, Ekmax and Ep, so these may not change between the read
        // and the release, and they are reset only after the frees.
        long kn = static_cast<long>(run.Ekmax) * run.En;
        free_dvector(run.EuniqY, 1, kn);
        free_imatrix(run.ElocY, 1, run.En, 1, run.Ekmax);
        free_imatrix(run.Eid, 1, run.En, 1, run.Ekmax);
        free_dmatrix(run.EY, 1, run.En, 1, run.Ekmax);
        free_dmatrix(run.EX, 1, run.En, 1, static_cast<long>(run.Ekmax) * run.Ep);
        free_ivector(run.Eki, 1, run.En);
    }
    run.Eki = nullptr;
    run.EuniqY = nullptr;
    run.ElocY = nullptr;
    run.Eid = nullptr;
    run.EY = nullptr;
    run.EX = nullptr;
    // The state for no families: Epnorm stays Ep + 1, and Ekmax returns to the floor of 2 that
    // kmax starts from.
    run.En = 0;
    run.Ep = 0;
    run.Epnorm = 1;
    run.Ekmax = 2;
}
