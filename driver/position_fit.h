// Position fit and result files: the null and full fits at one position, the
// likelihood-ratio statistic and the lines of the console and result files.
#pragma once

#include <cstdio>
#include <string>

// Creates (or empties) the transformation file, then the LRT file.
bool open_result_files(const char* trans_path, const char* lrt_path,
                       FILE** trans, FILE** lrt, std::string& error);

// "0 0 " and the distinct trait values, one line.
void write_transformation_header(FILE* trans);

// Fits both models at the current pair matrices, using x (room for the full
// model) as the working vector, and writes the position's results.
void fit_position(int label, int position, double* x, FILE* trans, FILE* lrt);
