// gzip files written in the process: readable by gunzip, the same bytes for
// the same data, and no partial file left where a write failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "io/gzip_output.h"
#include "support/process.h"

namespace {

TEST(GzipOutput, GunzipReadsWhatIsWrittenAndTheBytesAreFixed)
{
    TempDir dir;
    std::string text;
    for (int i = 1; i <= 2000; i++)
        text += std::to_string(i) + " " + std::to_string(i % 7) + " 0.5 0.25\n";
    // Empty data comes first: it too must give a file that gunzip accepts.
    for (const std::string& data : {std::string(), std::string("1 1 1 1\n"), text}) {
        // All three rounds use the same path, so each write also has to replace an existing file.
        std::string path = dir.file("pairs.txt.gz");
        std::string error;
        ASSERT_TRUE(write_gzip_file(path, data, error)) << error;
        std::string first = read_file(path);
        ASSERT_TRUE(write_gzip_file(path, data, error)) << error;
        EXPECT_EQ(read_file(path), first) << "same data, other bytes";
        // Two writes within the same second could agree even with a time in the header, so the
        // field itself is checked.
        EXPECT_EQ(first.substr(4, 4), std::string(4, '\0')) << "a time in the header";
        EXPECT_EQ(first[3], '\0') << "flags (a name) in the header";
        // An outside program does the reading, so a mistake in the writer cannot be hidden by a
        // matching reader.
        RunResult r = run_program({"gzip", "-dc", path});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, data);
        int entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path))
            entries++;
        EXPECT_EQ(entries, 1) << "a temporary file left beside " << path;
    }
}

TEST(GzipOutput, AFolderThatCannotBeWrittenLeavesNothing)
{
    TempDir dir;
    // The folder "absent" is not created, so the file cannot be opened for writing.
    std::string path = dir.file("absent/pairs.txt.gz");
    std::string error;
    EXPECT_FALSE(write_gzip_file(path, "1 1 1 1\n", error));
    // Only part of the message is compared, which leaves its other words free.
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(file_exists(path));
}

}  // namespace
