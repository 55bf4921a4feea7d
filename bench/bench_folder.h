// A temporary folder for a benchmark's data sets, removed with its contents
// at the end even when a child run failed, and a simulated data set written
// into a folder of it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "simulation/scan_data.h"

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

// Simulates the data set of o, writes its files into folder and makes folder
// the working directory; false, with the reason in error, when one step fails.
inline bool simulate_into(const ScanDataOptions& o, const std::string& folder, std::string& error)
{
    if (!check_scan_options(o, error))
        return false;
    {
        ScanData data;
        simulate_scan_data(o, &data);
        if (!write_scan_files(o, data, folder, error))
            return false;
    }
    if (chdir(folder.c_str()) != 0) {
        error = "cannot enter " + folder;
        return false;
    }
    return true;
}
