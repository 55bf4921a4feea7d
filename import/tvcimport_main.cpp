// tvcimport: turns a linkage pedigree (.ped and .dat) and an IBD table into a
// tvcscan data set in a folder of its own.
#include <cstdio>
#include <string>

#include "import/data_set.h"
#include "import/ibd_table.h"
#include "import/import_options.h"
#include "pedigree/marker_map.h"
#include "pedigree/pedigree.h"

namespace {

int fail(const std::string& error)
{
    std::fprintf(stderr, "tvcimport: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    ImportOptions options;
    std::string error;
    switch (parse_import_options(argc, argv, &options, error)) {
    case ImportParse::help:
        std::fputs(import_usage(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ImportParse::bad:
        std::fprintf(stderr, "tvcimport: %s (tvcimport --help lists the options)\n", error.c_str());
        return 2;
    case ImportParse::ok:
        break;
    }
    // The folder is checked and its stand-in made before the inputs are
    // read, which may take minutes for a genome-wide table.
    StagingFolder staging;
    if (!output_folder_free(options.folder, error) || !make_staging(options.folder, &staging, error))
        return fail(error);

    DatFile dat;
    if (!read_dat(options.dat_path, &dat, error))
        return fail(error);
    PedColumns columns;
    columns.missing = options.missing;
    if (!find_quantitative(dat, options.trait, "--trait", &columns.trait, error))
        return fail(error);
    for (const std::string& name : options.covariates) {
        int column = 0;
        if (!find_quantitative(dat, name, "--covariates", &column, error))
            return fail(error);
        columns.covariates.push_back(column);
    }
    Pedigree ped;
    if (!read_ped(options.ped_path, dat, columns, &ped, error))
        return fail(error);
    // tvcscan pools at least two individuals.
    if (ped.scanned_total < 2)
        return fail(options.ped_path + ": " + std::to_string(ped.scanned_total) +
                    " individuals have the trait and every covariate; a scan needs at least 2");

    MarkerMap map;
    if (!options.map_path.empty() && !read_marker_map(options.map_path, &map, error))
        return fail(error);
    std::vector<MapChromosome> chromosomes;
    if (!options.map_path.empty()) {
        std::vector<std::string> markers;
        for (const DatField& field : dat.fields)
            if (field.code == FieldCode::marker)
                markers.push_back(field.name);
        chromosomes = map_chromosomes(map, markers);
    }
    PairTable table;
    if (!read_ibd_table(options.ibd_path, ped, options.map_path.empty() ? nullptr : &map, options.label,
                        chromosomes, &table, error))
        return fail(error);

    if (!write_data_set(staging.path, ped, table, options.label, error) ||
        !publish_staging(&staging, options.folder, error))
        return fail(error);

    std::size_t families = 0;
    for (const PedFamily& family : ped.families)
        families += family.scanned.empty() ? 0 : 1;
    std::printf("tvcimport: %zu families, %d individuals with the trait, %zu positions written to %s\n", families,
                ped.scanned_total, table.positions.size(), options.folder.c_str());
    if (std::fflush(stdout) != 0)
        return fail("cannot write the summary on standard output");
    return 0;
}
