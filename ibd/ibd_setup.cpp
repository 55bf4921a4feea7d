// Markers, positions and allele frequencies of an IBD run.
#include "ibd/ibd_setup.h"

#include "io/text_input.h"

namespace {

// Markers named in the line on markers left out, before "and N more".
constexpr std::size_t kNamedAbsent = 5;

}  // namespace

bool set_up_ibd(const Pedigree& ped, const std::string& dat_path, const MarkerMap& map, const IbdSources& sources,
                IbdSetup* setup, std::string& error)
{
    if (ped.markers.empty()) {
        error = dat_path + " names no marker (M lines)";
        return false;
    }
    // Comes before the frequencies, which are read or counted for the markers chosen here.
    if (!select_markers(ped, dat_path, map, sources.chromosome, sources.grid, &setup->markers, &setup->absent, error))
        return false;
    // A frequency file takes precedence: founder_frequencies is then not looked at.
    if (!sources.freq_path.empty())
        return read_frequency_file(sources.freq_path, ped, setup->markers, &setup->freq, error);
    return count_frequencies(ped, setup->markers, sources.founder_frequencies, &setup->freq, error);
}

std::string absent_markers_line(const IbdSetup& setup, const std::string& dat_path, const std::string& map_path)
{
    std::size_t n = setup.absent.size();
    if (n == 0)
        return "";
    std::string line = std::to_string(n) + (n == 1 ? " marker of " : " markers of ") + dat_path +
                       (n == 1 ? " is" : " are") + " not in " + map_path + " and left out: ";
    // With 7 markers absent, five are named and the line ends in " and 2 more"; with exactly 5
    // there is no such ending.
    for (std::size_t i = 0; i < n && i < kNamedAbsent; i++)
        line += (i > 0 ? ", " : "") + shown_token(setup.absent[i]);
    if (n > kNamedAbsent)
        line += " and " + std::to_string(n - kNamedAbsent) + " more";
    return line;
}
