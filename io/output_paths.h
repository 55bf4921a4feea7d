// Result files that would overwrite an input of the run, or each other, are
// refused before either is created.
#pragma once

#include <string>
#include <vector>

// One input of the run and how a message names it.
struct RunInput {
    std::string path;
    std::string what;  // e.g. "the phenotype file pheno.txt"
};

// One output file of the run and what it holds, as in "the output file for
// estimated transformations".
struct RunOutput {
    std::string path;
    std::string what;
};

// No output may be one of the inputs (the same file on the same device, so
// that links count) nor another output. Returns false with the line to print
// in error otherwise.
bool check_output_paths(const std::vector<RunInput>& inputs, const std::vector<RunOutput>& outputs,
                        std::string& error);
