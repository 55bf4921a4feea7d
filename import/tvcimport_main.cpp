// tvcimport: turns a linkage pedigree (.ped and .dat) and an IBD table into a
// tvcscan data set in a folder of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "ibd/ibd_table_text.h"
#include "import/data_set.h"
#include "import/engine_ibd.h"
#include "import/ibd_table.h"
#include "import/import_options.h"
#include "io/output_files.h"
#include "io/output_paths.h"
#include "io/text_input.h"
#include "pedigree/marker_map.h"
#include "pedigree/pedigree.h"

namespace {

int fail(const std::string& error)
{
    std::fprintf(stderr, "tvcimport: %s\n", error.c_str());
    return 1;
}

// A word as a POSIX shell reads it back unchanged: as it is when it holds
// only characters without a meaning to the shell, else in single quotes.
std::string shell_word(const std::string& word)
{
    bool plain = !word.empty();
    for (char c : word) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("_./-+,:@%=").find(c) != std::string_view::npos;
        plain = plain && safe;
    }
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The tvcscan to run: the one beside this program, by its full path, when
// there is one; otherwise the one on PATH.
std::string tvcscan_command()
{
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::filesystem::path beside = self.parent_path() / "tvcscan";
        if (access(beside.c_str(), X_OK) == 0)
            return shell_word(beside.string());
    }
    return "tvcscan";
}

// The summary's account of the missing values: how many each code marked.
std::string missing_words(const std::vector<std::string>& codes, const Pedigree& ped, bool sex)
{
    std::string text = "; missing values:";
    for (std::size_t c = 0; c < codes.size(); c++)
        text += (c ? ", " : " ") + std::to_string(ped.missing_counts[c]) + " \"" + codes[c] + "\"";
    if (codes.empty())
        text += " no codes";
    if (sex)
        text += ", " + std::to_string(ped.unknown_sex) + " unknown sex";
    return text;
}

// Where a table's rows go: the chromosomes of its blocks, and every
// chromosome of the map for the names of the labels.
struct Chromosomes {
    std::vector<MapChromosome> blocks;
    std::vector<MapChromosome> named;
};

std::string chromosome_folder(int label)
{
    return "chr" + std::to_string(label);
}

// The map's name of the chromosome of a scan label, the pedigree's
// chromosomes first; empty when the map has none.
std::string chromosome_name(const Chromosomes& chromosomes, int label)
{
    for (const std::vector<MapChromosome>* list : {&chromosomes.blocks, &chromosomes.named})
        for (const MapChromosome& c : *list)
            if (c.label_known && c.label == label)
                return c.name;
    return {};
}

// What the engine's runs found, over every chromosome imported.
struct EngineFindings {
    std::string inconsistencies;  // lines of tvcibd's list
    std::size_t count = 0;
    std::string note;             // markers left out
};

// The data set of chromosome label into folder dir, with its pairs in
// *table: from the table of --ibd, or from the engine.
bool import_chromosome(const ImportOptions& options, const Pedigree& ped, const MarkerMap* map,
                       const Chromosomes& chromosomes, int label, const std::string& dir, PairTable* table,
                       EngineFindings* findings, std::string& error)
{
    DataSetNames names{options.trait, options.covariates, chromosome_name(chromosomes, label)};
    if (!options.ibd_path.empty()) {
        if (!read_ibd_table(options.ibd_path, ped, map, label, chromosomes.blocks, table, error))
            return false;
    } else {
        if (names.chromosome.empty()) {
            error = options.map_path + " has no chromosome " + std::to_string(label) + " (--chromosome)";
            return false;
        }
        IbdEngineOptions run = options.engine;
        run.sources.chromosome = names.chromosome;
        std::size_t before = findings->count;
        if (!engine_pair_table(ped, options.dat_path, *map, options.map_path, run, table,
                               &findings->inconsistencies, &findings->count, &findings->note, error))
            return false;
        // Found and not wiped: the table is not to be used; the other
        // chromosomes are still run, to list all there is.
        if (findings->count > before && !options.engine.options.wipe_inconsistent)
            return true;
    }
    return write_data_set(dir, ped, *table, label, names, error);
}

}  // namespace

// An allocation that fails, on a family too large for the memory say, is one
// line: the half-made folder goes with the unwinding, before the line.
int main(int argc, char** argv)
try {
    ImportOptions options;
    std::string error;
    CommandParse parse = parse_import_options(argc, argv, &options, error);
    if (parse != CommandParse::ok)
        return finish_command_line(import_program(), parse, error);
    // The folder is checked and its stand-in made before the inputs are
    // read, which may take minutes for a genome-wide table.
    StagingFolder staging;
    if (!output_folder_free(options.folder, error) || !make_staging(options.folder, &staging, error))
        return fail(error);
    // The list of genotype inconsistencies beside the folder is written or,
    // from an earlier run, removed: never one of the inputs.
    std::string list_path = trimmed_folder(options.folder) + ".errors.tsv";
    std::vector<RunInput> inputs = {{options.ped_path, "the pedigree " + options.ped_path},
                                    {options.dat_path, "the field list " + options.dat_path}};
    const std::pair<const std::string*, const char*> optional[] = {
        {&options.map_path, "the map "}, {&options.ibd_path, "the IBD table "},
        {&options.engine.sources.freq_path, "the frequency file "}};
    for (auto [path, what] : optional)
        if (!path->empty())
            inputs.push_back({*path, what + *path});
    if (!check_output_paths(inputs, {{list_path, "the list of genotype inconsistencies"}}, error))
        return fail(error);

    DatFile dat;
    if (!read_dat(options.dat_path, &dat, error))
        return fail(error);
    PedColumns columns;
    columns.missing = options.missing;
    columns.twins = true;
    columns.markers = options.ibd_path.empty();
    if (!find_quantitative(dat, options.trait, "--trait", &columns.trait, error))
        return fail(error);
    for (const std::string& name : options.covariates) {
        int column = 0;
        if (!find_covariate(dat, name, "--covariates", &column, error))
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
    Chromosomes chromosomes;
    if (!options.map_path.empty()) {
        std::vector<std::string> markers;
        for (const DatField& field : dat.fields)
            if (field.code == FieldCode::marker)
                markers.push_back(field.name);
        chromosomes.blocks = map_chromosomes(map, markers);
        chromosomes.named = map_chromosomes(map, {});
    }

    // One chromosome into the folder, or each of the map's into a folder
    // chrN of its own with one map of them all beside.
    int only_label = options.label;
    if (options.ibd_path.empty() && !options.label_given) {
        // The engine runs the pedigree's one chromosome unless told which.
        if (chromosomes.blocks.size() != 1)
            return fail(options.map_path + " holds " + std::to_string(chromosomes.blocks.size()) +
                        " chromosomes with markers of " + options.dat_path +
                        "; --chromosome LABEL picks one, --chromosome all takes each");
        if (chromosomes.blocks[0].label_known)
            only_label = chromosomes.blocks[0].label;
        else
            chromosomes.named.insert(chromosomes.named.begin(), {chromosomes.blocks[0].name, true, only_label});
    }
    std::vector<int> labels = {only_label};
    if (options.all_chromosomes) {
        labels.clear();
        for (const MapChromosome& c : chromosomes.blocks) {
            if (c.label_known)
                labels.push_back(c.label);
            else
                std::fprintf(stderr, "tvcimport: chromosome %s of %s is left out: its name is no scan label\n",
                             quoted_token(c.name).c_str(), options.map_path.c_str());
        }
        if (labels.empty())
            return fail(options.map_path + " has no chromosome named by a whole number (a scan label)");
    }
    std::size_t positions = 0;
    std::string all_map;
    EngineFindings findings;
    for (int label : labels) {
        std::string dir = staging.path;
        if (options.all_chromosomes) {
            dir += "/" + chromosome_folder(label);
            if (mkdir(dir.c_str(), 0777) != 0)
                return fail("cannot create " + dir + ": " + std::strerror(errno));
        }
        PairTable table;
        if (!import_chromosome(options, ped, options.map_path.empty() ? nullptr : &map, chromosomes, label, dir,
                               &table, &findings, error))
            return fail(error);
        positions += table.positions.size();
        all_map += map_text(table, label);
    }
    if (options.all_chromosomes && !write_text_file(staging.path + "/" + kMapName, all_map, error))
        return fail(error);
    if (!findings.note.empty())
        std::fprintf(stderr, "tvcimport: %s\n", findings.note.c_str());
    if (findings.count > 0) {
        if (!write_output_files({{list_path, "FAMILY\tMARKER\tMEMBERS\tPROBLEM\n" + findings.inconsistencies}},
                                error))
            return fail(error);
        std::string count = std::to_string(findings.count) +
                            (findings.count == 1 ? " genotype inconsistency" : " genotype inconsistencies") +
                            " (a family's genotypes at a marker that no inheritance allows)";
        if (!options.engine.options.wipe_inconsistent)
            return fail(count + ", listed in " + list_path + "; nothing written to " + options.folder +
                        " (--wipe-inconsistent sets them missing)");
        std::fprintf(stderr, "tvcimport: %s set missing, listed in %s\n", count.c_str(), list_path.c_str());
    } else {
        // A list from an earlier import into the folder would read as this one's.
        std::string note;
        if (!remove_stale_inconsistencies(list_path, &note, error))
            return fail(error);
        if (!note.empty())
            std::fprintf(stderr, "tvcimport: %s\n", note.c_str());
    }
    if (!publish_staging(&staging, options.folder, error))
        return fail(error);

    std::size_t families = 0;
    for (const PedFamily& family : ped.families)
        families += family.scanned.empty() ? 0 : 1;
    bool sex = false;
    for (int column : columns.covariates)
        sex = sex || column == kSexColumn;
    std::string folder = options.folder[0] == '-' ? "./" + options.folder : options.folder;
    if (!options.all_chromosomes) {
        std::printf("tvcimport: %zu families, %d individuals with the trait, %zu positions written to %s%s\n"
                    "Scan it with: cd %s && %s pheno_info.txt mibd.txt trans.txt lrt.txt\n",
                    families, ped.scanned_total, positions, options.folder.c_str(),
                    missing_words(columns.missing, ped, sex).c_str(), shell_word(folder).c_str(),
                    tvcscan_command().c_str());
    } else {
        std::printf("tvcimport: %zu families, %d individuals with the trait, %zu positions on %zu chromosomes "
                    "written to %s/%s ... %s/%s, their map to %s/%s%s\n"
                    "Scan them with: for d in %s/chr*/; do (cd \"$d\" && %s pheno_info.txt mibd.txt trans.txt "
                    "lrt.txt); done\n",
                    families, ped.scanned_total, positions, labels.size(), options.folder.c_str(),
                    chromosome_folder(labels.front()).c_str(), options.folder.c_str(),
                    chromosome_folder(labels.back()).c_str(), options.folder.c_str(), kMapName,
                    missing_words(columns.missing, ped, sex).c_str(), shell_word(folder).c_str(),
                    tvcscan_command().c_str());
    }
    if (std::fflush(stdout) != 0)
        return fail("cannot write the summary on standard output");
    return 0;
} catch (const std::bad_alloc&) {
    return fail("not enough memory for the import (an allocation failed)");
}
