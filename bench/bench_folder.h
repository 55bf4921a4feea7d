// A temporary folder for a benchmark's data sets, removed with its contents
// at the end even when a child run failed.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

struct BenchFolder {
    // program names the folder and the message when it cannot be made.
    explicit BenchFolder(const char* program)
    {
        std::string templ = (std::filesystem::temp_directory_path() / (std::string(program) + "-XXXXXX")).string();
        if (mkdtemp(templ.data()) == nullptr) {
            std::fprintf(stderr, "%s: cannot create a temporary folder\n", program);
            std::exit(1);
        }
        path = templ;
    }
    ~BenchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    std::string path;
};
