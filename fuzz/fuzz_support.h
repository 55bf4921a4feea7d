// Support for the fuzz targets: the bytes of one run as a file with a path,
// held in memory so that a run costs no disk access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The memory a fuzzed run may take, kept well below libFuzzer's limit on the
// process so that what the input's sizes call for is refused, not an abort.
constexpr double kFuzzMemoryLimit = 512.0 * 1024 * 1024;

struct MemoryFile {
    explicit MemoryFile(std::string_view bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd = -1;
    std::string path;  // opens the file afresh, from its first byte
};

