// Test support: pages in headless Chromium, loaded from file:// URLs with a
// fresh profile and nothing of the browser's own going online.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

// True when chromium is on the PATH; browser tests skip otherwise.
bool have_chromium();

// Runs headless Chromium on the page (an absolute path) with the extra
// arguments (--dump-dom, --screenshot=…); its log, console messages of the
// page included, goes to standard error.
RunResult run_chromium(const std::string& page, const std::vector<std::string>& extra);

// The lines of a Chromium log that report a console message of the page.
std::string console_messages(const std::string& log);
