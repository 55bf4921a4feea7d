// Tests of running external tools: PATH look-up, no shell, standard input
// from /dev/null, file operands never read as options, and waiting.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "bench/child_process.h"
#include "support/process.h"

namespace {

TEST(ChildProcess, RunsToolsFromPathOnOneFileOperand)
{
    TempDir dir;
    char* old_cwd = getcwd(nullptr, 0);
    ASSERT_NE(old_cwd, nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // Without "--" touch would take "-c" as its option not to create files.
    bool dashed = run_tool_on_file("touch", "-c");
    // A name with shell syntax in it is just a name.
    bool odd = run_tool_on_file("touch", "a;b $(x) *");
    bool missing = run_tool_on_file("no-such-tool-tvcscan", "x");
    EXPECT_EQ(chdir(old_cwd), 0);
    std::free(old_cwd);

    EXPECT_TRUE(dashed);
    EXPECT_TRUE(file_exists(dir.file("-c")));
    EXPECT_TRUE(odd);
    EXPECT_TRUE(file_exists(dir.file("a;b $(x) *")));
    EXPECT_FALSE(missing);
}

TEST(ChildProcess, ReadsNothingAndIsAwaited)
{
    TempDir dir;
    const std::string copy = dir.file("stdin-copy");
    {
        ChildProcess child({"cp", "/dev/stdin", copy});
        EXPECT_TRUE(child.started());
    }  // the destructor waits, so the copy is complete here
    ASSERT_TRUE(file_exists(copy));
    EXPECT_EQ(read_file(copy), "");

    ChildProcess failing({"false"});
    ASSERT_TRUE(failing.started());
    int status = failing.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(failing.wait(), status);  // waiting again changes nothing

    ChildProcess missing({"no-such-tool-tvcscan"});
    EXPECT_FALSE(missing.started());
    EXPECT_EQ(missing.wait(), -1);
}

}  // namespace
