// Result files that a run writes in place as it goes, each held under an
// exclusive lock from before its first byte to the end of the run, so that
// a second run given the same file is refused instead of splicing its lines
// into the first run's.
#pragma once

#include <cstdio>
#include <string>

enum class OutputLock { locked, cannot_open, held };

// One output file opened for writing and locked, not yet emptied.
struct LockedOutput {
    std::string path;
    int fd = -1;
    bool created = false;  // this run created the file
    bool regular = false;  // a stored file; devices and pipes take no lock
};

// Opens path for writing, creating it if need be but without emptying it,
// and takes an exclusive lock (flock) on it when it is a regular file:
// held when another process holds one, cannot_open when the file cannot be
// opened (errno says why).
OutputLock lock_output(const std::string& path, LockedOutput* out);

// Empties a locked file and hands it on as a stream for writing; the lock
// lasts until the stream is closed. Null on failure.
FILE* start_locked_output(LockedOutput* out);

// Gives up a locked file that was not started: closed, and removed when this
// run created it, so that a refused run leaves the folder as it was.
void abandon_locked_output(LockedOutput* out);
