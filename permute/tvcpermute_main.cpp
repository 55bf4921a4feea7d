// tvcpermute: a null replicate of a data set for tvcscan, with whole
// families' phenotype records permuted among families of one structure.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "input/ibd_input.h"
#include "run/memory_needs.h"
#include "input/phenotype_input.h"
#include "io/command_line.h"
#include "io/output_files.h"
#include "io/output_paths.h"
#include "io/text_input.h"
#include "numerics/arrays.h"
#include "numerics/fatal_error.h"
#include "permute/family_shuffle.h"
#include "permute/family_structure.h"
#include "permute/permuted_files.h"
#include "simulation/scan_data.h"

namespace {

enum PermuteOption { seed_option };

const ProgramSpec kProgram = {
    "tvcpermute",
    "usage: tvcpermute [options] PHENOTYPE_INFO_FILE MIBD_FILE OUTPUT_INFO_FILE OUTPUT_PHENOTYPE_FILE\n"
    "Writes a null replicate of a tvcscan data set: the phenotype file with whole\n"
    "families' records (every column but the identifier, members in order) permuted\n"
    "among families of the same structure, that is the same size and the same matrix\n"
    "of second pair coefficients in the first pair file that MIBD_FILE lists, and an\n"
    "information file that names it, so that tvcscan OUTPUT_INFO_FILE MIBD_FILE ...\n"
    "scans the replicate. OUTPUT_INFO_FILE names OUTPUT_PHENOTYPE_FILE as given, so\n"
    "give it as tvcscan, run in the same folder, will read it.\n",
    {
        {seed_option, "--seed", "S",
         "seed of the permutation, 0..2147483561 (1); the same seed gives\nthe same files"},
    },
};

[[noreturn]] void usage_error(const std::string& message)
{
    std::exit(finish_command_line(kProgram, CommandParse::bad, message));
}

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "tvcpermute: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace

// An allocation that fails is one line, before any output is in place.
int main(int argc, char** argv)
try {
    set_out_of_memory_exit("tvcpermute", nullptr);
    long seed = 1;
    CommandLine line;
    std::string error;
    CommandParse parse = parse_command_line(kProgram, argc, argv, &line, error);
    if (parse != CommandParse::ok)
        return finish_command_line(kProgram, parse, error);
    for (const GivenOption& given : line.options) {
        // --seed is the only option.
        long long value = 0;
        if (!parse_integer(given.value, &value) || value < 0 || value > kMaxScanSeed)
            usage_error("--seed needs a whole number in 0.." + std::to_string(kMaxScanSeed) + ", not " +
                        quoted_token(given.value));
        seed = static_cast<long>(value);
    }
    const std::vector<std::string>& paths = line.paths;
    if (paths.size() != 4) {
        std::fputs("usage: tvcpermute [options] PHENOTYPE_INFO_FILE MIBD_FILE OUTPUT_INFO_FILE OUTPUT_PHENOTYPE_FILE\n",
                   stderr);
        return 2;
    }
    const std::string& info_path = paths[0];
    const std::string& mibd_path = paths[1];
    const std::string& out_info = paths[2];
    const std::string& out_pheno = paths[3];
    // The information file is read token by token: a name with white space
    // in it would read as other fields.
    for (char c : out_pheno) {
        if (is_token_space(c))
            usage_error("the output phenotype file name " + quoted_token(out_pheno) +
                        " holds white space, which the information file cannot name");
    }
    if (out_pheno.empty() || out_info.empty())
        usage_error("an output file name is empty");

    // The whole data set is checked as the scan checks it.
    RunData run;
    std::string pheno_path;
    if (!read_phenotypes(info_path.c_str(), run, pheno_path, error))
        fail(error);
    PhenotypeInfo info;
    if (!read_phenotype_info(info_path, info, error))
        fail(error);
    if (info.id_column == info.trait_column)
        fail(info_path + ": the identifier column " + std::to_string(info.id_column) +
             " is also the trait column; the trait cannot move without the identifiers");
    for (std::size_t c = 0; c < info.covariates.size(); c++) {
        if (info.covariates[c] == info.id_column)
            fail(info_path + ": the identifier column " + std::to_string(info.id_column) + " is also covariate column " +
                 std::to_string(c + 1) + "; the covariate cannot move without the identifiers");
    }

    FILE* mibd = nullptr;
    MibdHeader header;
    if (!open_mibd(mibd_path.c_str(), &mibd, &header, error))
        fail(error);
    File mibd_file(mibd);
    if (!check_identifiers(run, header.map_size, info.pheno_path, mibd_path.c_str(), error))
        fail(error);
    // The map the header's size calls for is checked before it is made, as
    // the scan checks it.
    ScanSizes sizes;
    sizes.families = run.En;
    sizes.kmax = run.Ekmax;
    sizes.covariates = run.Ep;
    sizes.map_size = header.map_size;
    if (!check_map_memory(sizes, mibd_path, error))
        fail(error);
    if (header.first > header.last)
        fail(mibd_path + ": the scan has no position (first position " + std::to_string(header.first) +
             ", last " + std::to_string(header.last) + "), so no pair file gives the families' structure");
    // Every name the mibd file lists, read as the scan reads them, so that
    // no output can replace any of the data set's files.
    std::vector<std::string> listed;
    if (!read_listed_names(mibd, mibd_path.c_str(), header, listed, error))
        fail(error);
    const std::vector<RunInput> inputs = data_set_inputs(info_path, info.pheno_path, mibd_path, header, listed);
    if (!check_output_paths(inputs, {{out_info, "the replicate's information file"},
                                     {out_pheno, "the replicate's phenotype file"}},
                            error))
        fail(error);
    // A device or a pipe under an output name would itself be replaced.
    for (const std::string* out : {&out_info, &out_pheno})
        if (!replaceable_output(*out, error))
            fail(error);

    int** map = build_individual_map(run, header.map_size);
    std::vector<std::vector<double>> coefficients;
    bool read = read_second_coefficients(run, listed[0], mibd_path, header.first, map, header.map_size, coefficients,
                                         error);
    free_imatrix(map, 1, header.map_size, 1, 2);
    if (!read)
        fail(error);
    std::vector<int> structure_of;
    int structures = number_structures(coefficients, structure_of);
    std::vector<int> source = shuffle_families(structure_of, structures, seed);

    std::vector<std::vector<std::string>> records;
    if (!read_record_tokens(info, records, error))
        fail(error);
    // Both files complete beside their names before either is renamed, the
    // phenotype file first, so that a failed run replaces neither and an
    // information file never names a phenotype file that is not complete.
    if (!write_output_files({{out_pheno, permuted_phenotypes(info, records, source)},
                             {out_info, information_text(info, out_pheno)}},
                            error))
        fail(error);

    int alone = families_alone(structure_of, structures);
    std::fprintf(stderr,
                 "tvcpermute: %d families of %d structures; %d with a structure of its own stayed in place\n",
                 run.En, structures, alone);
    release_phenotypes(run);
    return 0;
} catch (const std::bad_alloc&) {
    fail("not enough memory for the replicate (an allocation failed)");
}
