// tvcibd: multipoint IBD of every pair of members in each family, from the
// marker genotypes of a linkage pedigree and a map, as a table tvcimport reads.
#include <cstdio>
#include <string>

#include "ibd/ibd_engine.h"
#include "ibd/ibd_options.h"
#include "ibd/ibd_setup.h"
#include "ibd/ibd_table_text.h"
#include "io/output_paths.h"
#include "io/streamed_output.h"
#include "io/text_input.h"
#include "pedigree/marker_map.h"
#include "pedigree/pedigree.h"

namespace {

// Turns the command line into one IBD table, streamed family by family. main parses the options,
// checks the output paths, reads the field list, pedigree and map, sets up the markers, and then
// has run_ibd pass each family through format and sink into the open table. The table is committed
// only after the genotype inconsistencies are settled, so an earlier return leaves it uncommitted.
// Steps report through one shared error string, and a failure after parsing goes through fail,
// whose 1 becomes the exit status.
int fail(const std::string& error)
{
    std::fprintf(stderr, "tvcibd: %s\n", error.c_str());
    return 1;
}

// The size test must come first: for "a" against ".gz" it answers false before 1 - 3 could wrap
// around as an unsigned number.
bool ends_with(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    IbdCommand command;
    std::string error;
    CommandParse parse = parse_ibd_options(argc, argv, &command, error);
    if (parse != CommandParse::ok)
        return finish_command_line(ibd_program(), parse, error);
    // The list is named after the table, so "x.tsv" gives "x.tsv.errors.tsv". The name is formed
    // here so that the path check below covers it too.
    std::string errors_path = command.output + ".errors.tsv";
    std::vector<RunInput> inputs = {{command.ped_path, "the pedigree " + command.ped_path},
                                    {command.dat_path, "the field list " + command.dat_path},
                                    {command.map_path, "the map " + command.map_path}};
    const IbdSources& sources = command.engine.sources;
    if (!sources.freq_path.empty())
        inputs.push_back({sources.freq_path, "the frequency file " + sources.freq_path});
    // Runs before any input is read or output opened, so a refused path stops the run before the
    // long work.
    if (!check_output_paths(inputs,
                            {{command.output, "the IBD table"}, {errors_path, "the list of genotype inconsistencies"}},
                            error))
        return fail(error);

    // The field list comes first because read_ped takes it as an argument.
    DatFile dat;
    if (!read_dat(command.dat_path, &dat, error))
        return fail(error);
    PedColumns columns;
    columns.markers = true;
    columns.twins = true;
    Pedigree ped;
    if (!read_ped(command.ped_path, dat, columns, &ped, error))
        return fail(error);
    MarkerMap map;
    if (!read_marker_map(command.map_path, &map, error))
        return fail(error);
    IbdSetup setup;
    if (!set_up_ibd(ped, command.dat_path, map, sources, &setup, error))
        return fail(error);
    // A nonempty line is a notice, not a failure: it goes to standard error and the run continues.
    std::string absent = absent_markers_line(setup, command.dat_path, command.map_path);
    if (!absent.empty())
        std::fprintf(stderr, "tvcibd: %s\n", absent.c_str());

    // The table is opened and its header written before the engine starts, so an output that
    // cannot be opened is reported early.
    StreamedOutput out;
    if (!open_streamed(command.output, ends_with(command.output, ".gz"), &out, error) ||
        !write_streamed(&out, ibd_table_header(), error))
        return fail(error);
    const IbdOptions& options = command.engine.options;
    // The text is all that sink needs, so the probabilities are dropped as soon as the rows are
    // formed. Assigning a new vector gives up the storage, which clear() would keep.
    IbdFormat format = [&](FamilyIbd* result) {
        append_family_rows(ped, setup.markers, *result, &result->text);
        result->p = std::vector<double>();
    };
    IbdSink sink = [&](const FamilyIbd& result, std::string& sink_error) {
        return write_streamed(&out, result.text, sink_error);
    };
    // Inconsistencies do not make run_ibd fail; they are collected here and judged after it
    // returns true.
    std::vector<Inconsistency> found;
    if (!run_ibd(ped, setup.markers, setup.freq, options, format, sink, &found, error))
        return fail(error);

    if (!found.empty()) {
        StreamedOutput list;
        if (!open_streamed(errors_path, false, &list, error) ||
            !write_streamed(&list, inconsistency_table(ped, setup.markers, found), error) ||
            !commit_streamed(&list, error))
            return fail(error);
        std::string count = std::to_string(found.size()) +
                            (found.size() == 1 ? " genotype inconsistency" : " genotype inconsistencies") +
                            " (a family's genotypes at a marker that no inheritance allows)";
        // Without the wipe option the run fails here, with the list already committed for the user
        // and the table still uncommitted.
        if (!options.wipe_inconsistent)
            return fail(count + ", listed in " + errors_path + "; nothing written to " + command.output +
                        " (--wipe-inconsistent sets them missing)");
        std::fprintf(stderr, "tvcibd: %s set missing, listed in %s\n", count.c_str(), errors_path.c_str());
    } else {
        // A list from an earlier run into OUTPUT would read as this run's.
        std::string note;
        if (!remove_stale_inconsistencies(errors_path, &note, error))
            return fail(error);
        if (!note.empty())
            std::fprintf(stderr, "tvcibd: %s\n", note.c_str());
    }
    if (!commit_streamed(&out, error))
        return fail(error);
    std::printf("tvcibd: %zu families, %zu positions on chromosome %s written to %s\n", ped.families.size(),
                setup.markers.positions.size(), shown_token(setup.markers.chromosome).c_str(), command.output.c_str());
    // printf may leave its text in a buffer, so a closed pipe or a full disk can show up first at
    // this flush. The table is already committed by then, yet the exit status is still 1.
    if (std::fflush(stdout) != 0)
        return fail("cannot write the summary on standard output");
    return 0;
}
