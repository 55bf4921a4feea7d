// Writing gzip files in the process with zlib: the header holds no name and
// no time, so the same data give the same bytes.
#pragma once

#include <string>
#include <string_view>

// Writes data to path as one gzip member, replacing the file. The bytes go
// to a temporary file of its own beside path, which is renamed over path only when every
// byte reached the disk, so a failed or killed write leaves no partial file
// under path; a path that names a device, a pipe or a folder is refused.
// On failure returns false with a reason in error.
bool write_gzip_file(const std::string& path, std::string_view data, std::string& error);

// The gzip member of data, as write_gzip_file writes it.
std::string gzip_bytes(std::string_view data);
