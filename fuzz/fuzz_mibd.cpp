// Fuzz target of the mibd file: its header and the names it lists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "input/ibd_input.h"
#include "io/memory_limits.h"
#include "fuzz/fuzz_support.h"

// Feeds each input to the mibd reader as an in-memory file: the header is opened first, and the
// listed names are read only if it is accepted. The memory limit is set once, before any input
// runs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    set_memory_limit(kFuzzMemoryLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryFile file(std::string_view(reinterpret_cast<const char*>(data), size));
    FILE* mibd = nullptr;
    MibdHeader header;
    std::string error;
    if (!open_mibd(file.path.c_str(), &mibd, &header, error))
        return 0;
    std::vector<std::string> names;
    // The result is ignored because refused names are an ordinary outcome.
    read_listed_names(mibd, "mibd.txt", header, names, error);
    std::fclose(mibd);
    return 0;
}
