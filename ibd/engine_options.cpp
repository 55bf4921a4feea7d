// The IBD engine's options on a command line, for tvcibd and tvcimport alike.
#include "ibd/engine_options.h"

#include <cmath>

#include "io/text_input.h"

namespace {

// Bits beyond which a family's vectors could not be counted in 32 bits.
constexpr int kMostBits = 30;
// Upper limit for --threads; the lower limit is 1, so the 0 that means every usable core can only
// come from the option being left out.
constexpr int kMostThreads = 1024;

}  // namespace

std::vector<OptionSpec> ibd_engine_option_specs()
{
    return {
        {ibd_grid_option, "--grid", "STEP", "also every STEP cM from the first marker to the last"},
        {ibd_freq_option, "--freq", "FILE",
         "allele frequencies: M name, then F f1 f2 ... or A label f\nlines (counted over the genotyped members "
         "otherwise)"},
        {ibd_founder_frequencies_option, "--founder-frequencies", nullptr,
         "count allele frequencies over genotyped founders only"},
        {ibd_max_bits_option, "--max-bits", "B", "refuse families of more than B inheritance bits (20)"},
        {ibd_wipe_inconsistent_option, "--wipe-inconsistent", nullptr,
         "set impossible genotypes missing (family and marker)\nand go on, instead of stopping"},
        {ibd_threads_option, "--threads", "N", "families run in parallel (the cores the process may use)"},
    };
}

bool is_ibd_engine_option(int id)
{
    // A plain range test: it holds while the enum's ids run on without gaps from the grid option
    // to the threads option, so a new id belongs between those two.
    return id >= ibd_grid_option && id <= ibd_threads_option;
}

bool set_ibd_engine_option(const GivenOption& given, IbdEngineOptions* engine, std::string& error)
{
    const std::string& value = given.value;
    IbdSources& sources = engine->sources;
    IbdOptions& options = engine->options;
    switch (given.id) {
    case ibd_grid_option:
        // An infinite step is refused by isfinite, and zero or a negative one by the last test.
        if (!parse_number(value, &sources.grid) || !std::isfinite(sources.grid) || !(sources.grid > 0.0)) {
            error = given.name + " needs a step in cM above 0, not " + quoted_token(value);
            return false;
        }
        return true;
    case ibd_freq_option:
        if (!check_value_given(given, error))
            return false;
        sources.freq_path = value;
        return true;
    case ibd_founder_frequencies_option:
        sources.founder_frequencies = true;
        return true;
    case ibd_wipe_inconsistent_option:
        options.wipe_inconsistent = true;
        return true;
    case ibd_max_bits_option:
    case ibd_threads_option: {
        bool bits = given.id == ibd_max_bits_option;
        long long n = 0;
        // Both whole-number options share this path and differ in range: 0 to 30 for bits, 1 to
        // 1024 for threads. The cap of 30 keeps 1 << bits within an unsigned 32-bit count.
        if (!check_whole_number(given, bits ? 0 : 1, bits ? kMostBits : kMostThreads, &n, error))
            return false;
        if (bits)
            options.max_bits = static_cast<int>(n);
        else
            options.threads = static_cast<int>(n);
        return true;
    }
    default:
        // Reached only by an id outside the engine's range, which is_ibd_engine_option tells apart
        // beforehand.
        error = given.name + " is no option of the IBD engine";
        return false;
    }
}

bool check_ibd_engine_options(const IbdEngineOptions& engine, std::string& error)
{
    // This needs both values at once, so it belongs after the last option has been stored; the two
    // may come in either order.
    if (engine.sources.founder_frequencies && !engine.sources.freq_path.empty()) {
        error = "--founder-frequencies and --freq are two sources of frequencies; give one";
        return false;
    }
    return true;
}
