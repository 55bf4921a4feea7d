// Test support for the Snakemake workflow.
#include "workflow/workflow_run.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

// The header's extern declarations give these const vectors external linkage; without that include
// they would be local to this source file.
const std::vector<std::string> kExampleTraits = {"trait1", "trait2"};
const std::vector<std::string> kExampleLabels = {"1", "2"};

bool snakemake_available()
{
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty string, because a stream cannot be built from a null pointer;
    // the loop then has nothing to read.
    std::stringstream dirs(path == nullptr ? "" : path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry, as in "/bin::/usr/bin", would otherwise test "/snakemake" in the root
        // folder.
        if (!dir.empty() && access((dir + "/snakemake").c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

std::vector<std::string> example_command(const std::string& dir, const std::vector<std::string>& extra,
                                         const std::vector<std::string>& config)
{
    std::string programs = std::filesystem::path(TVCSCAN_BINARY).parent_path().string();
    std::vector<std::string> argv = {"snakemake",
                                     "-s", std::string(TVCSCAN_WORKFLOW) + "/Snakefile",
                                     "--configfile", std::string(TVCSCAN_WORKFLOW) + "/config.example.yaml",
                                     "-d", dir, "--config", "programs=" + programs};
    // One --config for all entries: a second would replace the first.
    argv.insert(argv.end(), config.begin(), config.end());
    // These follow the --config entries, so the first extra must be an option; a bare word would
    // be read as another entry.
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

std::map<std::string, std::string> result_files(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const char* top : {"results", "example_data"}) {
        // The iterator constructor throws on a missing folder, so a run that made only one of the
        // two still works.
        if (!fs::exists(fs::path(dir) / top))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(dir) / top)) {
            std::string rel = fs::relative(entry.path(), dir).string();
            // Searching back from position 0 makes this a prefix test: "results/logs/a.txt" gives
            // 0 and is dropped.
            if (entry.is_regular_file() && rel.rfind("results/logs/", 0) != 0)
                files[rel] = read_file(entry.path().string());
        }
    }
    return files;
}

std::vector<std::vector<std::string>> table_rows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        std::string w;
        while (words >> w)
            fields.push_back(w);
        // A blank line still adds an empty row, keeping row and line numbers in step.
        rows.push_back(fields);
    }
    return rows;
}
