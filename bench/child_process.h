// External tools run as child processes: found on PATH, started without a
// shell, reading /dev/null as standard input, and always waited for.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A started child process. The destructor waits for it, so a child never
// outlives the scope that started it.
struct ChildProcess {
    // Starts argv[0] (looked up on PATH) with the arguments argv.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return launched; }
    // Waits for the child unless that was done already; returns its wait
    // status, or -1 when it never started.
    int wait();

    bool launched = false;
    pid_t pid = -1;     // the child until it has been waited for, then 0
    int status = -1;
};

// Runs tool on one file and waits for it to end. The file name follows "--",
// so that a name beginning with '-' is never read as an option. Returns false
// when the tool could not be started at all.
bool run_tool_on_file(const char* tool, const std::string& file);
