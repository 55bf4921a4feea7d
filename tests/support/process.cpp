// Test support: temporary folders, small files and child processes.
#include "support/process.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "io/gzip_output.h"

// Runs child processes and keeps the files tests need around them. The three ways to start a
// program differ in where its output goes: nowhere, into temporary files, or through a
// pseudo-terminal. The two that wait turn the child's status into a RunResult and read its output
// back with slurp_fd. The children get this process's environment. TempDir owns a folder, and the
// file helpers throw on failure, so that a broken setup does not pass for a test result.
extern char** environ;

namespace {

// Reads from the descriptor's current offset until read returns 0 or an error. An error ends the
// text just as end of file does, which run_program_on_terminal relies on.
std::string slurp_fd(int fd)
{
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

int start_quiet_program(const std::vector<std::string>& argv, const std::string& cwd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // posix_spawn wants pointers to non-const char, so they point into this copy. It must not
    // change or go away before the spawn.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // No PATH search here, unlike posix_spawnp in run_program. The pid is handed back unreaped, so
    // waiting for the child is left to the caller.
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd)
{
    // Output goes to unlinked temporary files rather than pipes, so that a
    // chatty child can never block on a full pipe.
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr)
        throw std::runtime_error("tmpfile failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The child's descriptor shares its file offset with the parent's, which is why the files are
    // rewound before they are read.
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);

    int status = 0;
    // waitpid fails when a signal interrupts it, so it is called again.
    while (waitpid(pid, &status, 0) < 0) {
    }
    RunResult result;
    // A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137.
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_status = 128 + WTERMSIG(status);

    // The offset stands where the child stopped writing; without the rewind slurp_fd would find
    // end of file at once and return nothing.
    lseek(fileno(out), 0, SEEK_SET);
    lseek(fileno(err), 0, SEEK_SET);
    result.out = slurp_fd(fileno(out));
    result.err = slurp_fd(fileno(err));
    std::fclose(out);
    std::fclose(err);
    return result;
}

RunResult run_program_on_terminal(const std::vector<std::string>& argv, const std::string& cwd,
                                  bool stdout_on_terminal)
{
    FILE* out = std::tmpfile();
    if (out == nullptr)
        throw std::runtime_error("tmpfile failed");
    struct termios raw;
    cfmakeraw(&raw);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");

    // Built before the fork, because filling a vector allocates memory and that is not allowed in
    // the child.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        int in = open("/dev/null", O_RDONLY);
        // A failure from here on can only be reported through the exit status, so a program that
        // cannot be started gives 127 here, where run_program throws.
        if (in < 0 || dup2(in, 0) < 0 || dup2(stdout_on_terminal ? slave : fileno(out), 1) < 0 ||
            dup2(slave, 2) < 0)
            _exit(127);
        close(master);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent's own copy counts as a holder too: left open, it would keep the read of master
    // from ever ending.
    close(slave);
    // The terminal's side reads until every holder of the other side is gone
    // (Linux then reports EIO).
    std::string err = slurp_fd(master);
    close(master);
    // Waiting comes after the reading, since a child that fills the terminal's buffer would block
    // and never exit.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    RunResult result;
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_status = 128 + WTERMSIG(status);
    lseek(fileno(out), 0, SEEK_SET);
    result.out = slurp_fd(fileno(out));
    result.err = err;
    std::fclose(out);
    return result;
}

TempDir::TempDir()
{
    // mkdtemp replaces the six X's in place, so templ holds the real name only after the call.
    std::string templ = (std::filesystem::temp_directory_path() / "tvcscan-test-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = templ;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& text)
{
    // A failed open leaves the stream in a failed state, so the check after the write reports it
    // as well.
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path)
{
    // True for a folder too, and a symbolic link counts only if its target exists.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void gzip_file(const std::string& path)
{
    std::string error;
    // The original is removed only once the compressed file has been written, so a failure leaves
    // it in place.
    if (!write_gzip_file(path + ".gz", read_file(path), error))
        throw std::runtime_error("cannot compress " + path + ": " + error);
    std::filesystem::remove(path);
}

void install_kept_data(const std::string& source, const TempDir& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(source)) {
        std::string name = entry.path().filename().string();
        // copy_file throws when the target exists or the entry is a folder, so source must be flat
        // and dir must not hold the same names yet. A file ibd_001.txt ends up as ibd_001.txt.gz
        // alone.
        std::filesystem::copy_file(entry.path(), dir.file(name));
        if (name.rfind("ibd_", 0) == 0)
            gzip_file(dir.file(name));
    }
}
