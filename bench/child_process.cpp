// External tools run as child processes, each awaited before the caller goes on.
#include "bench/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Standard input from /dev/null: a tool that would ask a question (an
    // existing output file, say) finds no terminal and cannot stop the run.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return;
    if (posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return;
    }

    // Whatever the console holds so far comes before anything the tool prints.
    std::fflush(stdout);
    pid_t child = -1;
    if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0) {
        pid = child;
        launched = true;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    wait();
}

int ChildProcess::wait()
{
    if (pid <= 0)
        return status;
    int st = 0;
    pid_t r;
    do {
        r = waitpid(pid, &st, 0);
    } while (r < 0 && errno == EINTR);
    status = r == pid ? st : -1;
    pid = 0;  // reaped: never waited for twice
    return status;
}

bool run_tool_on_file(const char* tool, const std::string& file)
{
    ChildProcess child({tool, "--", file});
    child.wait();
    return child.started();
}
