// The scan's progress line on standard error.
#include "run/progress.h"

#include <cmath>

namespace {

// Below this many seconds a duration reads in seconds, below this many
// minutes in minutes.
constexpr double kSecondsShownUpTo = 90.0;
constexpr double kMinutesShownUpTo = 90.0;

// Terminal columns of UTF-8 text: every byte but the continuation bytes.
int columns_of(const std::string& text)
{
    // The middle dot of the progress text takes two bytes, C2 and B7. C2 is counted and B7 is
    // skipped, so it adds one column.
    int n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            n++;
    return n;
}

// Overwrites the line with spaces and leaves the cursor at the start of the row. Setting
// shown_columns to zero makes a second call do nothing and tells draw that no padding is needed.
void blank_line(Progress& progress)
{
    if (progress.shown_columns == 0)
        return;
    std::string blank = "\r" + std::string(static_cast<std::size_t>(progress.shown_columns), ' ') + "\r";
    std::fputs(blank.c_str(), progress.out);
    std::fflush(progress.out);
    progress.shown_columns = 0;
}

// after_console is false only for the first line from progress_start, when no position text can
// have come before it.
void draw(Progress& progress, const std::string& text, bool after_console)
{
    if (progress.mode == ProgressMode::lines) {
        std::fprintf(progress.out, "%s\n", text.c_str());
        std::fflush(progress.out);
        return;
    }
    // The order matters: the row is cleared first, then the flush puts the position's text on it,
    // and the newline moves to the row below for the progress line.
    if (after_console && progress.console_on_screen) {
        blank_line(progress);
        std::fflush(stdout);
        std::fputs("\n", progress.out);
    }
    // Padding covers what is left of a longer line before.
    int columns = columns_of(text);
    std::string line = "\r" + text;
    if (progress.shown_columns > columns)
        line += std::string(static_cast<std::size_t>(progress.shown_columns - columns), ' ');
    std::fputs(line.c_str(), progress.out);
    std::fflush(progress.out);
    // The padding counts as shown: a 30-column text over a 40-column one leaves 40 here, so
    // blank_line still covers the whole width.
    progress.shown_columns = columns > progress.shown_columns ? columns : progress.shown_columns;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ProgressMode choose_progress_mode(int option, bool is_terminal)
{
    // Off wins even on a terminal; there, -1 and 1 both give the in-place line.
    if (option == 0)
        return ProgressMode::off;
    if (is_terminal)
        return ProgressMode::in_place;
    return option > 0 ? ProgressMode::lines : ProgressMode::off;
}

std::string spoken_duration(double seconds)
{
    char text[64];
    // Written as a negation so that NaN becomes 0 along with negative values.
    if (!(seconds >= 0.0))
        seconds = 0.0;
    if (seconds < kSecondsShownUpTo) {
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    } else if (seconds < kMinutesShownUpTo * 60.0) {
        std::snprintf(text, sizeof text, "%.0f min", seconds / 60.0);
    } else {
        // Rounding to whole minutes before splitting keeps the minutes below 60: 7199 s becomes
        // 120 min and reads "2 h 0 min", not "1 h 60 min".
        double minutes = std::round(seconds / 60.0);
        double hours = std::floor(minutes / 60.0);
        std::snprintf(text, sizeof text, "%.0f h %.0f min", hours, minutes - 60.0 * hours);
    }
    return text;
}

std::string progress_text(long long done, long long total, double elapsed_seconds)
{
    std::string text = "position " + std::to_string(done) + "/" + std::to_string(total);
    if (done <= 0)
        return text;
    // Wall time per finished position, however many workers share the scan. With 37 of 400 done
    // after 77.7 s the rate is 2.1, and 363 × 2.1 = 762 s reads "about 13 min left".
    double rate = elapsed_seconds / static_cast<double>(done);
    // Two significant digits or so, whatever the speed.
    char shown[64];
    std::snprintf(shown, sizeof shown, rate >= 10.0 ? "%.0f" : rate >= 1.0 ? "%.1f" : rate >= 0.01 ? "%.2f" : "%.3f",
                  rate);
    text += std::string(" · ") + shown + " s/position · ";
    if (done >= total)
        text += "done in " + spoken_duration(elapsed_seconds);
    else
        text += "about " + spoken_duration(rate * static_cast<double>(total - done)) + " left";
    return text;
}

void progress_start(Progress& progress, ProgressMode mode, FILE* out, long long total,
                    bool console_on_screen)
{
    progress.mode = mode;
    progress.out = out;
    // Kept only for the in-place line, so the other modes skip the row handling in draw.
    progress.console_on_screen = console_on_screen && mode == ProgressMode::in_place;
    progress.total = total;
    progress.done = 0;
    progress.shown_columns = 0;
    progress.start = std::chrono::steady_clock::now();
    if (mode == ProgressMode::in_place && total > 0)
        draw(progress, progress_text(0, total, 0.0), false);
}

void progress_position_done(Progress& progress)
{
    if (progress.mode == ProgressMode::off)
        return;
    progress.done++;
    draw(progress, progress_text(progress.done, progress.total, seconds_since(progress.start)), true);
}

void progress_message(Progress& progress, const std::string& text)
{
    if (progress.mode == ProgressMode::in_place)
        blank_line(progress);
    // A position's console text on the same screen waits for the line drawn
    // after it, so that the text keeps a row of its own.
    if (!progress.console_on_screen)
        std::fflush(stdout);
    // Falls back to stderr before progress_start has set a stream. No newline is added, so the
    // text must bring its own.
    std::fputs(text.c_str(), progress.out != nullptr ? progress.out : stderr);
    std::fflush(progress.out != nullptr ? progress.out : stderr);
}

void progress_finish(Progress& progress)
{
    // Before progress_start the mode is off, so a failure during set-up can call this too.
    if (progress.mode == ProgressMode::in_place)
        blank_line(progress);
}
