// Family structures: a family's size together with the matrix of second pair
// coefficients that the first position's pair file gives its members. Only
// families of one structure may trade phenotype records in a null replicate.
#pragma once

#include <string>
#include <vector>

#include "model/run_data.h"

// Reads the pair file listed for position in the mibd file mibd_path with
// the scan's reader and its checks (load_pair_file), for the families of
// run (En, Eki, Eid) through the identifier map of
// build_individual_map. coefficients[f - 1] holds family f's k x k matrix of
// second pair coefficients row by row; a within-family pair with no record
// is 0. On failure returns false with one line in error naming the file and
// place.
bool read_second_coefficients(const RunData& run, const std::string& listed, const std::string& mibd_path,
                              int position, int** map, int map_size, std::vector<std::vector<double>>& coefficients,
                              std::string& error);

// Numbers the distinct structures 0, 1, ... in the order of the first family
// that has each; structure_of[f - 1] is family f's. Returns their count.
int number_structures(const std::vector<std::vector<double>>& coefficients,
                      std::vector<int>& structure_of);
