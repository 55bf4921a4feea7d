// Fuzz target of the pair records of an IBD pair file, for two families
// (identifiers 3, 5, 7 and 10, 12, the map covering 1..20): bytes that begin
// as gzip data are read as a pair file, through the gzip reader; any others
// as the decompressed records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/ibd_input.h"
#include "io/text_input.h"
#include "fuzz/fuzz_support.h"
#include "model/run_data.h"
#include "numerics/arrays.h"

namespace {

constexpr int kMapSize = 20;
// Set up once by LLVMFuzzerInitialize, as a run sets up its data once.
RunData run;
double** sigma_m = nullptr;
double** sigma_p = nullptr;
int** map = nullptr;

void set_up_families()
{
    const int ids[2][3] = {{3, 5, 7}, {10, 12, 0}};
    run.En = 2;
    run.Ekmax = 3;
    run.Eki = ivector(1, run.En);
    run.Eki[1] = 3;
    run.Eki[2] = 2;
    run.Eid = imatrix(1, run.En, 1, run.Ekmax);
    for (int f = 1; f <= run.En; f++)
        for (int j = 1; j <= run.Eki[f]; j++)
            run.Eid[f][j] = ids[f - 1][j - 1];
    sigma_m = dmatrix(1, run.En, 1, run.Ekmax * run.Ekmax);
    sigma_p = dmatrix(1, run.En, 1, run.Ekmax * run.Ekmax);
    map = build_individual_map(run, kMapSize);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    set_up_families();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static PairLoad load;
    std::string error, cause;
    if (bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b') {
        MemoryFile file(bytes);
        load_pair_file(run, file.path, "mibd.txt", 1, map, kMapSize, sigma_m, sigma_p, &load, error, cause);
    } else {
        MemoryInput memory{bytes};
        TokenReader reader(read_from_memory, &memory);
        read_pair_records(run, reader, map, kMapSize, sigma_m, sigma_p, &load, error);
    }
    return 0;
}
