// Test support: temporary folders, small files and running programs without a
// shell, so that end-to-end tests can compare every byte a run produces.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int exit_status = -1;   // exit code, or 128 + signal number
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error
};

// Runs argv[0] (looked up on PATH when it holds no '/') with standard input
// from /dev/null, in folder cwd when it is not empty, and waits for it.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd = "");

// As run_program, but standard error (and standard output too when
// stdout_on_terminal) is a new pseudo-terminal in raw mode, so that the
// program sees a terminal and its bytes arrive unchanged; err holds what it
// wrote there, out what went to standard output.
RunResult run_program_on_terminal(const std::vector<std::string>& argv, const std::string& cwd = "",
                                  bool stdout_on_terminal = false);

// Starts argv[0] (a path) in folder cwd with standard input from /dev/null
// and its output thrown away, without waiting; its pid, or -1.
int start_quiet_program(const std::vector<std::string>& argv, const std::string& cwd);

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes out of scope.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Compresses path into path + ".gz" as gzip -n would and removes path.
void gzip_file(const std::string& path);
// Copies a data set kept under tests/data into dir, compressing its pair
// files (ibd_*), which are kept as text.
void install_kept_data(const std::string& source, const TempDir& dir);
