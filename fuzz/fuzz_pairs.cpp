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
#include "model/state.h"
#include "numerics/arrays.h"

namespace {

constexpr int kMapSize = 20;
int** map = nullptr;

void set_up_families()
{
    const int ids[2][3] = {{3, 5, 7}, {10, 12, 0}};
    En = 2;
    Ekmax = 3;
    Eki = ivector(1, En);
    Eki[1] = 3;
    Eki[2] = 2;
    Eid = imatrix(1, En, 1, Ekmax);
    for (int f = 1; f <= En; f++)
        for (int j = 1; j <= Eki[f]; j++)
            Eid[f][j] = ids[f - 1][j - 1];
    ESigmaM = dmatrix(1, En, 1, Ekmax * Ekmax);
    ESigmaP = dmatrix(1, En, 1, Ekmax * Ekmax);
    map = build_individual_map(kMapSize);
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
        load_pair_file(file.path, "mibd.txt", 1, map, kMapSize, ESigmaM, ESigmaP, &load, error, cause);
    } else {
        MemoryInput memory{bytes};
        TokenReader reader(read_from_memory, &memory);
        read_pair_records(reader, map, kMapSize, ESigmaM, ESigmaP, &load, error);
    }
    return 0;
}
