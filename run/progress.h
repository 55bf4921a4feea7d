// The scan's progress on standard error: positions done of all, the time a
// position takes and the time left. On a terminal one line is kept up to date
// in place and cleared at the end; elsewhere (a log) one line per position.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

enum class ProgressMode { off, in_place, lines };

// The mode for the --progress option (-1 only when the stream is a terminal,
// 0 off, 1 on) and whether the stream is a terminal.
ProgressMode choose_progress_mode(int option, bool is_terminal);

// "position 37/400 · 2.1 s/position · about 13 min left"; at done == total
// the time left gives way to "done in …", at done == 0 only the count shows.
std::string progress_text(long long done, long long total, double elapsed_seconds);

// A duration as a person reads it: "40 s", "13 min", "2 h 5 min".
std::string spoken_duration(double seconds);

struct Progress {
    ProgressMode mode = ProgressMode::off;
    FILE* out = nullptr;
    // Standard output writes to the same screen: before the line is drawn
    // again it makes way for the position's console text, which then gets
    // the row, and the line moves to the next row (on the screen only; the
    // bytes of standard output stay as they are).
    bool console_on_screen = false;
    long long total = 0;
    long long done = 0;
    // Columns of the line now on the screen, to blank it out.
    int shown_columns = 0;
    std::chrono::steady_clock::time_point start;
};

// Starts the clock; an in-place line shows "position 0/total" at once.
void progress_start(Progress& progress, ProgressMode mode, FILE* out, long long total,
                    bool console_on_screen);

// One more position is written out.
void progress_position_done(Progress& progress);

// Whole lines for the same stream while the progress shows: an in-place line
// is blanked first and drawn again with the next position.
void progress_message(Progress& progress, const std::string& text);

// Clears an in-place line; nothing stays on the screen. Safe to call twice.
void progress_finish(Progress& progress);
