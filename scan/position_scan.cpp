// The scan over positions, run by a main thread and a pool of workers.
//
// How the work is shared:
// - The main thread reads the listed names and the positions' pair files one
//   after another, as a sequential run does, each into the pair matrices of
//   a Job, and hands the job to the workers.
// - A worker owns everything a fit writes: its workspace
//   (model/fit_workspace.h: current parameters, per-family scratch, ESigmaM
//   and ESigmaP pointed at the job's copy, the kit's flags and scratch, and
//   the console buffer its text goes to), its working vector, and where its
//   fatal errors go (kit_fatal_handler). The data of the run is shared,
//   read-only.
// - A job's outputs are buffers (PositionOutput: console text, result file
//   lines, per-family rows) that the worker fills and the main thread
//   writes, in position order, once every earlier position is written. At
//   most `window` positions are in flight.
// - The workers share the latest null fit (NullFitStore): a position takes
//   it over when it would repeat it bit for bit, and fits its own otherwise.
// - Every fit is open on the pool's team board (model/fit_team.h): a worker
//   with nothing of its own to fit helps the fits that run, taking blocks of
//   their families and of their minimisers' passes. So the scan's first null
//   fit, which the other positions wait for, runs on every core, and so do
//   the last positions of a scan. There are as many workers as threads, even
//   beyond the positions: those only help.
// - A failure ends the run as it would end a sequential one: a read failure
//   is a job in state read_failed, reported when its turn to be written
//   comes; a fatal error of the kit inside a worker is recorded in its job
//   (kit_failed) and the worker then waits for the end of the process, its
//   arrays untouched, while the main thread writes the earlier positions, the
//   failed position's console text so far and the kit's lines, and exits.
//   An allocation that fails in any worker, fitting or helping, is the
//   pool's (Pool::memory): a fit it helped may never finish, so the main
//   thread waits for no more positions and ends the run with the one line
//   of out_of_memory; the positions written by then stay whole.
// - A worker that cannot be started leaves the scan to those that could:
//   one line on standard error says how many run.
// To give a position more outputs, add buffers to PositionOutput; to give a
// fit more state of its own, add it to its workspace.
#include "scan/position_scan.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "input/ibd_input.h"
#include "model/fit_team.h"
#include "numerics/arrays.h"
#include "numerics/fatal_error.h"
#include "numerics/minimize.h"

namespace {

// Room for the text of a failure recorded in the pool.
constexpr std::size_t kFailureText = 255;

enum class JobState { queued, done, read_failed, kit_failed };

struct Job {
    int position = 0;
    double** pairs_m = nullptr;  // the position's pair matrices, [1..En][1..Ekmax²]
    double** pairs_p = nullptr;
    JobState state = JobState::done;
    std::string error;  // the failure line, or the kit's error text
    std::string cause;  // with a failed read: why, for standard error
    PositionOutput out;
};

struct Pool {
    const PositionScan* scan = nullptr;
    std::mutex lock;
    // Idle workers wait on the board, woken when a job is queued, a fit opens
    // or closes, or the scan is over.
    TeamBoard* board = nullptr;
    std::condition_variable job_finished;  // a job left the queued state, or memory ran out
    std::condition_variable never;         // a failed worker waits on it for good
    std::deque<Job*> queue;
    bool closing = false;
    // Workers started and not yet returned, under lock: at the end the main
    // thread waits for them to come back, or for a failure that stops one
    // of them for good, instead of joining a worker that never returns.
    int running = 0;
    // The null fits the positions share, one for each break of the ties:
    // each break is a data set of its own.
    std::unique_ptr<NullFitStore[]> nulls;
    // The first failure that ends the run at once: an allocation in any
    // worker, or a fatal error of the kit in a worker helping others; the
    // position fitted (0 for none) and the kit's text. Under lock.
    bool failed = false;
    bool failed_memory = false;
    int failed_position = 0;
    std::string failed_text;
};

// A worker with no job helps while none is queued and the scan goes on.
bool no_job_queued(void* context)
{
    auto* pool = static_cast<Pool*>(context);
    std::lock_guard<std::mutex> held(pool->lock);
    return pool->queue.empty() && !pool->closing;
}

// A worker that only helps does so until the scan is over.
bool scan_goes_on(void* context)
{
    auto* pool = static_cast<Pool*>(context);
    std::lock_guard<std::mutex> held(pool->lock);
    return !pool->closing;
}

// A worker's pool and the job it is fitting (null for none): the context of
// its fatal-error handler.
struct Worker {
    Pool* pool = nullptr;
    Job* job = nullptr;
};

// Records the kit's error in the job, or in the pool when memory ran out or
// there is no job (the worker was helping), and stops the worker for good:
// the main thread ends the run when it comes to that position, or at once
// for the pool. Nothing is unwound, so whatever the kit holds stays
// allocated and reachable.
[[noreturn]] void record_fatal_error(Pool* pool, Job* job, const char* text, bool out_of_memory)
{
    std::unique_lock<std::mutex> held(pool->lock);
    if (out_of_memory || job == nullptr) {
        if (!pool->failed) {
            pool->failed = true;
            pool->failed_memory = out_of_memory;
            pool->failed_position = job != nullptr ? job->position : 0;
            // Room was reserved at the start: nothing is allocated here.
            pool->failed_text.assign(text, std::min(std::strlen(text), pool->failed_text.capacity()));
        }
    } else {
        job->state = JobState::kit_failed;
        job->error = text;
    }
    pool->job_finished.notify_all();
    for (;;)
        pool->never.wait(held);
}

// A fatal error of the kit in a worker (context: its Worker).
void worker_fatal_error(void* context, const char* text, bool out_of_memory)
{
    const Worker& worker = *static_cast<const Worker*>(context);
    record_fatal_error(worker.pool, worker.job, text, out_of_memory);
}

// A fatal error of the kit while a worker helps another thread's fit
// (context: the pool).
void helper_fatal_error(void* context, const char* text, bool out_of_memory)
{
    record_fatal_error(static_cast<Pool*>(context), nullptr, text, out_of_memory);
}

// fits: whether the worker may fit positions, which needs the minimiser's
// arrays; the others only help.
void run_worker(Worker* worker, bool fits, FitWorkspace** workspace, double** x, long nx)
{
    Pool* pool = worker->pool;
    const PositionScan& scan = *pool->scan;
    const RunData& d = *scan.run;
    *workspace = new_fit_workspace(d);
    FitWorkspace& w = **workspace;
    // The minimiser's arrays: the dense one's inverse Hessian, or the
    // limited-memory one's pairs, never both.
    if (fits && scan.fits.model.lbfgs_pairs > 0)
        lbfgs_reserve(d.Ep + d.EL + 2, scan.fits.model.lbfgs_pairs, w.kit);
    else if (fits)
        dfpmin_reserve(d.Ep + d.EL + 2, w.kit);
    *x = dvector(1, nx);
    FamilyContributions families;
    w.team_board = pool->board;

    for (;;) {
        Job* job = nullptr;
        {
            std::lock_guard<std::mutex> held(pool->lock);
            if (fits && !pool->queue.empty()) {
                job = pool->queue.front();
                pool->queue.pop_front();
            } else if (pool->closing) {
                break;
            }
        }
        if (job == nullptr) {
            help_on_board(pool->board, fits ? no_job_queued : scan_goes_on, pool);
            continue;
        }
        worker->job = job;
        w.ESigmaM = job->pairs_m;
        w.ESigmaP = job->pairs_p;
        w.kit.console_buffer = &job->out.console;
        const ScanFits& asked = scan.fits;
        const int label = scan.pairs->header.label;
        const bool first = job->position == scan.pairs->header.first;
        fit_scan_position(w, asked.ties, label, job->position, first, *x, &job->out, asked.model,
                          scan.files.per_family != nullptr ? &families : nullptr, pool->nulls.get(), asked.units);
        if (first && asked.null_summary != nullptr) {
            // With broken ties, the first break's ranks, as a single break scans.
            if (asked.ties != nullptr && asked.ties->ties == TieHandling::break_ties)
                w.ElocY = asked.ties->tables[0];
            long distinct = asked.ties != nullptr ? asked.ties->read_L : d.EL;
            summarise_null_model(w, asked.model, label, job->position, distinct, asked.null_summary, asked.units,
                                 &job->out.null_estimates, asked.threads);
            job->out.err += null_summary_block(*asked.null_summary);
        }
        w.kit.console_buffer = nullptr;
        w.ESigmaM = w.ESigmaP = nullptr;
        worker->job = nullptr;
        {
            std::lock_guard<std::mutex> held(pool->lock);
            job->state = JobState::done;
        }
        pool->job_finished.notify_all();
    }
}

void worker_main(Pool* pool, bool fits)
{
    Worker worker{pool, nullptr};
    kit_fatal_handler = {worker_fatal_error, &worker};
    const RunData& d = *pool->scan->run;
    const long nx = static_cast<long>(d.Ekmax) * d.En + d.Ep + 2;
    FitWorkspace* w = nullptr;
    double* x = nullptr;
    // An exception must not leave a worker: a failed allocation ends the run
    // as the kit's would.
    try {
        run_worker(&worker, fits, &w, &x, nx);
    } catch (const std::bad_alloc&) {
        // A C++ allocation that failed, as the kit's would.
        record_fatal_error(pool, worker.job, "an allocation failed", true);
    } catch (const std::exception& e) {
        record_fatal_error(pool, worker.job, e.what(), false);
    }
    kit_fatal_handler = {};
    free_dvector(x, 1, nx);
    delete_fit_workspace(w);
    {
        std::lock_guard<std::mutex> held(pool->lock);
        pool->running--;
    }
    pool->job_finished.notify_all();
}

// Test hook: TVC_FAIL_THREAD=N in the environment makes the start of the
// N-th worker fail as a thread without room for its stack does; 0 for none.
int thread_start_to_fail()
{
    const char* text = std::getenv("TVC_FAIL_THREAD");
    char* end = nullptr;
    long n = text != nullptr ? std::strtol(text, &end, 10) : 0;
    return text != nullptr && end != text && *end == '\0' && n > 0 && n < 1000000 ? static_cast<int>(n) : 0;
}

// Ends the run for a failure that waits for no position: the workers may be
// stuck in a fit that a failed one helped. Called with the pool's lock held,
// which keeps the other workers from recording theirs meanwhile.
[[noreturn]] void end_for_pool(const PositionScan& scan, const Pool& pool)
{
    if (scan.hooks.ending != nullptr)
        scan.hooks.ending(scan.hooks.context);
    if (pool.failed_memory) {
        char what[64];
        if (pool.failed_position > 0)
            std::snprintf(what, sizeof what, "the fit of position %d", pool.failed_position);
        else
            std::snprintf(what, sizeof what, "a worker of the scan");
        out_of_memory(what, pool.failed_text.c_str());
    }
    std::fflush(stdout);
    nrerror(pool.failed_text.c_str());
}

}  // namespace

PairTotals scan_positions(const PositionScan& scan)
{
    PairTotals totals;
    const MibdHeader& header = scan.pairs->header;
    const int workers_asked = scan.fits.threads;
    if (header.first > header.last)
        return totals;
    const long long positions = static_cast<long long>(header.last) - header.first + 1;
    const int threads = workers_asked < positions ? workers_asked : static_cast<int>(positions);
    // Enough positions in flight that a worker finds the next one queued
    // while the main thread writes.
    const int window = 2 * threads;
    const RunData& d = *scan.run;
    const long kk = static_cast<long>(d.Ekmax) * d.Ekmax;

    Pool pool;
    pool.scan = &scan;
    pool.board = new_team_board({helper_fatal_error, &pool});
    pool.failed_text.reserve(kFailureText);
    pool.nulls = std::make_unique<NullFitStore[]>(static_cast<std::size_t>(tie_break_count(scan.fits.ties)));
    std::vector<Job> jobs(static_cast<std::size_t>(window));
    for (Job& job : jobs) {
        job.pairs_m = dmatrix(1, d.En, 1, kk);
        job.pairs_p = dmatrix(1, d.En, 1, kk);
    }
    std::vector<std::thread> workers;
    // Workers beyond the positions only help. A thread that cannot be
    // started (no room for its stack, say) leaves the scan to those that
    // could; the first ones fit.
    workers.reserve(static_cast<std::size_t>(workers_asked));
    std::string not_started;
    const int failing_start = thread_start_to_fail();
    for (int w = 0; w < workers_asked; w++) {
        try {
            {
                std::lock_guard<std::mutex> held(pool.lock);
                pool.running++;
            }
            if (w + 1 == failing_start)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            workers.emplace_back(worker_main, &pool, w < threads);
        } catch (const std::system_error& e) {
            std::lock_guard<std::mutex> held(pool.lock);
            pool.running--;
            not_started = e.what();
            break;
        }
    }
    if (workers.empty()) {
        if (scan.hooks.ending != nullptr)
            scan.hooks.ending(scan.hooks.context);
        std::fflush(stdout);
        std::fprintf(stderr, "tvcscan: no worker thread could be started (%s)\n", not_started.c_str());
        std::exit(1);
    }
    if (!not_started.empty()) {
        const std::string line = "tvcscan: running " + std::to_string(workers.size()) + " of " +
                                 std::to_string(workers_asked) + " workers: no more threads could be started (" +
                                 not_started + ")\n";
        if (scan.hooks.message != nullptr) {
            scan.hooks.message(scan.hooks.context, line);
        } else {
            std::fflush(stdout);
            std::fputs(line.c_str(), stderr);
        }
    }

    // The workers run from here on: an exception must not unwind past them.
    try {
        auto slot = [&](long long position) -> Job& {
            return jobs[static_cast<std::size_t>((position - header.first) % window)];
        };
        long long next_read = header.first;
        bool reading = true;
        PairLoad load;  // the reader's scratch, kept from one position to the next
        for (long long next_write = header.first; next_write <= header.last; next_write++) {
            // Read ahead while there is room; the slot of position next_read was
            // last used by position next_read − window, already written.
            while (reading && next_read <= header.last && next_read - next_write < window) {
                Job& job = slot(next_read);
                job.position = static_cast<int>(next_read);
                job.out = PositionOutput{};
                job.error.clear();
                job.cause.clear();
                const ScanPairs& pairs = *scan.pairs;
                const std::string& listed = pairs.listed[static_cast<std::size_t>(next_read - header.first)];
                bool ok = load_pair_file(*scan.run, listed, pairs.mibd_path.c_str(), job.position, pairs.map,
                                         header.map_size, job.pairs_m, job.pairs_p, &load, job.error, job.cause);
                if (ok) {
                    totals.missing_pairs += load.missing_pairs;
                    totals.positions += load.missing_pairs > 0 ? 1 : 0;
                }
                {
                    std::lock_guard<std::mutex> held(pool.lock);
                    job.state = ok ? JobState::queued : JobState::read_failed;
                    if (ok)
                        pool.queue.push_back(&job);
                    else
                        reading = false;
                }
                if (ok)
                    wake_board(pool.board);
                next_read++;
            }

            Job& job = slot(next_write);
            {
                std::unique_lock<std::mutex> held(pool.lock);
                pool.job_finished.wait(held, [&job, &pool] { return job.state != JobState::queued || pool.failed; });
                if (pool.failed)
                    end_for_pool(scan, pool);
            }
            switch (job.state) {
            case JobState::done:
                if (job.out.failed)
                    totals.failed_positions++;
                write_position_output(job.out, scan.files.trans, scan.files.lrt, scan.files.per_family);
                if (!job.out.err.empty()) {
                    if (scan.hooks.message != nullptr) {
                        scan.hooks.message(scan.hooks.context, job.out.err);
                    } else {
                        std::fflush(stdout);
                        std::fputs(job.out.err.c_str(), stderr);
                    }
                }
                if (scan.hooks.written != nullptr)
                    scan.hooks.written(scan.hooks.context);
                break;
            case JobState::read_failed:
                scan.hooks.fail(scan.hooks.context, job.error, job.cause);
                std::abort();  // fail must not return
            case JobState::kit_failed:
                // As the sequential run: what the fits printed before the error,
                // then the kit's lines and exit status 1.
                if (scan.hooks.ending != nullptr)
                    scan.hooks.ending(scan.hooks.context);
                std::fwrite(job.out.console.data(), 1, job.out.console.size(), stdout);
                std::fflush(stdout);
                nrerror(job.error.c_str());
            case JobState::queued:
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        out_of_memory("reading and writing the positions", "an allocation failed");
    }

    {
        std::lock_guard<std::mutex> held(pool.lock);
        pool.closing = true;
    }
    wake_board(pool.board);
    {
        // A worker may still fail on its way out (a helper's allocation, its
        // state's release): it then waits for good, so it is not joined.
        std::unique_lock<std::mutex> held(pool.lock);
        pool.job_finished.wait(held, [&pool] { return pool.running == 0 || pool.failed; });
        if (pool.failed)
            end_for_pool(scan, pool);
    }
    for (std::thread& worker : workers)
        worker.join();
    delete_team_board(pool.board);
    for (Job& job : jobs) {
        free_dmatrix(job.pairs_m, 1, d.En, 1, kk);
        free_dmatrix(job.pairs_p, 1, d.En, 1, kk);
    }
    return totals;
}

int default_thread_count(long n)
{
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = CPU_COUNT(&set);
    if (cores < 1) {
        unsigned hc = std::thread::hardware_concurrency();
        cores = hc > 0 ? static_cast<int>(hc) : 1;
    }

    // The packed inverse Hessian of the full model, n(n + 1)/2 doubles, is
    // the bulk of a worker's memory.
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0 && n > 0) {
        double budget = 0.5 * static_cast<double>(pages) * static_cast<double>(page_size);
        double hessian = 0.5 * static_cast<double>(n) * static_cast<double>(n + 1) * sizeof(double);
        double fit = budget / hessian;
        if (fit < cores)
            cores = fit < 1.0 ? 1 : static_cast<int>(fit);
    }
    return cores;
}
