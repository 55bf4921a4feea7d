// Writing a set of output files all or none: each goes to a temporary file
// beside its name, and only once all are complete are they renamed into place.
// Used by every program that replaces its outputs whole.
#pragma once

#include <string>
#include <vector>

struct OutputFile {
    std::string path;
    std::string bytes;
};

// A name that a file may be renamed over: nothing there yet, or a regular
// file. A device (such as /dev/full), a pipe or a folder would itself be
// replaced by a regular file; false with a one-line reason then.
bool replaceable_output(const std::string& path, std::string& error);

// Writes every file; false with a one-line reason when one could not be
// written, and then none of them is left in place (a file of an earlier run
// under one of the names may be gone). Every name is checked with
// replaceable_output before anything is written.
bool write_output_files(const std::vector<OutputFile>& files, std::string& error);

// Removes a regular file at path that an earlier run wrote and this run has
// nothing for, such as a list of problems it did not find, so that it cannot
// pass for this run's. Anything else under the name (a symbolic link, a
// folder, a device) is left alone. *removed tells whether a file went; false
// with a one-line reason when it could not be removed.
bool remove_stale_output(const std::string& path, bool* removed, std::string& error);
