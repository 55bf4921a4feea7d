// Writing a set of output files all or none: each goes to a temporary file
// beside its name, and only once all are complete are they renamed into place.
#pragma once

#include <string>
#include <vector>

struct OutputFile {
    std::string path;
    std::string bytes;
};

// Writes every file; false with a one-line reason when one could not be
// written, and then none of them is left in place (a file of an earlier run
// under one of the names may be gone).
bool write_output_files(const std::vector<OutputFile>& files, std::string& error);
