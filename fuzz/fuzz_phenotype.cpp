// Fuzz target of the phenotype input: the bytes before the first NUL are the
// information file after its first token (the phenotype file's name, which
// the target supplies), the bytes after it the phenotype file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/memory_limits.h"
#include "input/phenotype_input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    set_memory_limit(kFuzzMemoryLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t nul = bytes.find('\0');
    std::string_view info = bytes.substr(0, nul);
    std::string_view pheno = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
    MemoryFile pheno_file(pheno);
    MemoryFile info_file(pheno_file.path + " " + std::string(info));
    std::string error;
    RunData run;
    std::string pheno_path;
    if (read_phenotypes(info_file.path.c_str(), run, pheno_path, error))
        release_phenotypes(run);
    return 0;
}
