// Test support: headless Chromium.
#include "support/browser.h"

#include <unistd.h>

// Starts Chromium through run_program, both to look for it and to load a page, and filters the log
// it leaves. A caller asks have_chromium first, then hands the err of run_chromium's result to
// console_messages.
bool have_chromium()
{
    return run_program({"sh", "-c", "command -v chromium"}).exit_status == 0;
}

RunResult run_chromium(const std::string& page, const std::vector<std::string>& extra)
{
    // Declared before the run so that the profile folder outlives the browser: run_program returns
    // only after the child has ended, and the folder is removed after that.
    TempDir profile;
    std::vector<std::string> argv = {"timeout",
                                     "120",
                                     "chromium",
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.path,
                                     "--enable-logging=stderr",
                                     "--v=0"};
    // Chromium's sandbox refuses to start as root.
    if (geteuid() == 0)
        argv.push_back("--no-sandbox");
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("file://" + page);
    return run_program(argv);
}

std::string console_messages(const std::string& log)
{
    std::string found;
    std::size_t at = 0;
    while (at < log.size()) {
        // A last line without a newline gives npos here; it is still examined, and then the loop
        // ends.
        std::size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find(":CONSOLE") != std::string::npos)
            found += line + "\n";
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return found;
}
