// Phenotype input: the phenotype information file and the phenotype file it
// names, read into the family part of the shared model state.
#pragma once

#include <string>

// Reads both files into En, Eki, Ep, Epnorm, Ekmax, EY, EX and Eid and
// allocates Ebeta, ElocY and EuniqY. On failure returns false with one line
// (no line break) in error that names the file, the place and the fault.
bool read_phenotypes(const char* info_path, std::string& error);

// The phenotype file's name as the information file gives it, for messages
// about its records after it has been read.
const std::string& phenotype_file_name();
