// Result files that would overwrite an input of the run, or each other: the
// files are compared by device and inode, not by name, so that another
// spelling of a path, a symbolic link or a hard link is seen for what it is.
#include "io/output_paths.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

// What a path names: an existing file by its device and inode, a file not
// yet there by its folder's device and inode and its name in that folder.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;     // empty for an existing file
    bool stored = true;   // a regular file or one yet to be created, not a device or pipe
};

// Two paths to one stored file. Writing twice to a device such as /dev/null
// loses nothing, so devices and pipes never count.
bool same(const FileIdentity& a, const FileIdentity& b)
{
    return a.stored && b.stored && a.dev == b.dev && a.ino == b.ino && a.name == b.name;
}

bool identify(const std::string& path, FileIdentity* id)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        *id = {st.st_dev, st.st_ino, "", S_ISREG(st.st_mode)};
        return true;
    }
    if (errno != ENOENT)
        return false;
    std::string::size_type slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || ::stat(folder.c_str(), &st) != 0)
        return false;
    *id = {st.st_dev, st.st_ino, name, true};
    return true;
}

}  // namespace

bool check_output_paths(const std::vector<RunInput>& inputs, const std::vector<RunOutput>& outputs,
                        std::string& error)
{
    std::vector<FileIdentity> ids(outputs.size());
    std::vector<bool> known(outputs.size());
    for (std::size_t o = 0; o < outputs.size(); o++)
        known[o] = identify(outputs[o].path, &ids[o]);

    // An input that cannot be looked at is reported when it is read; an
    // output that cannot be looked at fails when it is created.
    for (const RunInput& input : inputs) {
        FileIdentity id;
        if (!identify(input.path, &id) || !id.name.empty())
            continue;
        for (std::size_t o = 0; o < outputs.size(); o++)
            if (known[o] && same(ids[o], id)) {
                error = "Fail to write the output file for " + outputs[o].what + " " + outputs[o].path + ": it is " +
                        input.what + ", an input of this run";
                return false;
            }
    }
    for (std::size_t o = 1; o < outputs.size(); o++)
        for (std::size_t e = 0; e < o; e++)
            if (known[o] && known[e] && same(ids[o], ids[e])) {
                error = "Fail to write the output file for " + outputs[o].what + " " + outputs[o].path +
                        ": it is the same file as the output file for " + outputs[e].what + " " + outputs[e].path;
                return false;
            }
    return true;
}
