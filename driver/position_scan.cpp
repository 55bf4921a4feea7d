// The scan over positions, run by a main thread and a pool of workers.
//
// How the work is shared:
// - The main thread reads the listed names and the positions' pair files one
//   after another, as a sequential run does, each into the pair matrices of
//   a Job, and hands the job to the workers.
// - A worker owns everything a fit writes: its thread's model state
//   (model/state.h: current parameters, per-family scratch, and ESigmaM and
//   ESigmaP pointed at the job's copy), the singular-matrix flag and the line
//   search (both per thread in numerics/), its working vector, and where its
//   console text and fatal errors go (console_buffer, kit_fatal_handler). The
//   data of the run is shared, read-only.
// - A job's outputs are buffers (PositionOutput: console text, result file
//   lines, per-family rows) that the worker fills and the main thread
//   writes, in position order, once every earlier position is written. At
//   most `window` positions are in flight.
// - The workers share the latest null fit (NullFitStore): a position takes
//   it over when it would repeat it bit for bit, and fits its own otherwise.
//   Workers that start while the scan's first null fit runs wait for it.
// - A failure ends the run as it would end a sequential one: a read failure
//   is a job in state read_failed, reported when its turn to be written
//   comes; a fatal error of the kit inside a worker is recorded in its job
//   (kit_failed) and the worker then waits for the end of the process, its
//   arrays untouched, while the main thread writes the earlier positions, the
//   failed position's console text so far and the kit's lines, and exits.
// To give a position more outputs, add buffers to PositionOutput; to give a
// fit more per-thread state, allocate it in worker_main beside the model state.
#include "driver/position_scan.h"

#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "driver/ibd_input.h"
#include "model/state.h"
#include "numerics/arrays.h"
#include "numerics/console_text.h"
#include "numerics/fatal_error.h"
#include "numerics/minimize.h"

namespace {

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
    std::condition_variable work_ready;    // a job was queued, or the scan is over
    std::condition_variable job_finished;  // a job left the queued state
    std::condition_variable never;         // a failed worker waits on it for good
    std::deque<Job*> queue;
    bool closing = false;
    // The null fits the positions share, one for each break of the ties:
    // each break is a data set of its own.
    std::unique_ptr<NullFitStore[]> nulls;
    int** loc = nullptr;  // the main thread's trait table, for the workers' own pointer
    int threads = 1;      // the workers asked for, at least those started
};

// The job the calling worker is fitting, for its fatal-error handler.
thread_local constinit Job* current_job = nullptr;
thread_local constinit Pool* current_pool = nullptr;

// Records the kit's error in the worker's job and stops the worker for good:
// the main thread ends the run when it comes to that position. Nothing is
// unwound, so whatever the kit holds stays allocated and reachable.
void worker_fatal_error(const char* text)
{
    Pool* pool = current_pool;
    std::unique_lock<std::mutex> held(pool->lock);
    current_job->state = JobState::kit_failed;
    current_job->error = text;
    pool->job_finished.notify_all();
    for (;;)
        pool->never.wait(held);
}

void worker_main(Pool* pool)
{
    const PositionScan& scan = *pool->scan;
    allocate_thread_model_state();
    // The minimiser's arrays: the dense one's inverse Hessian, or the
    // limited-memory one's pairs, never both.
    if (scan.model.lbfgs_pairs > 0)
        lbfgs_reserve(Ep + EL + 2, scan.model.lbfgs_pairs);
    else
        dfpmin_reserve(Ep + EL + 2);
    const long nx = static_cast<long>(Ekmax) * En + Ep + 2;
    double* x = dvector(1, nx);
    FamilyContributions families;
    current_pool = pool;
    kit_fatal_handler = worker_fatal_error;
    ElocY = pool->loc;
    // With one break of the ties, the scan's first null fit is the only work
    // while it runs, so the others' cores help with its families; with
    // several, other breaks may keep workers busy.
    if (tie_break_count(scan.ties) == 1)
        first_null_fit_helpers = pool->threads - 1;

    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock<std::mutex> held(pool->lock);
            pool->work_ready.wait(held, [pool] { return pool->closing || !pool->queue.empty(); });
            if (pool->queue.empty())
                break;
            job = pool->queue.front();
            pool->queue.pop_front();
        }
        current_job = job;
        ESigmaM = job->pairs_m;
        ESigmaP = job->pairs_p;
        console_buffer = &job->out.console;
        // An exception must not leave a worker: it ends the run as a fatal
        // error of the fit would.
        try {
            fit_scan_position(scan.ties, scan.label, job->position, job->position == scan.first, x, &job->out,
                              scan.model, scan.per_family != nullptr ? &families : nullptr, pool->nulls.get());
        } catch (const std::bad_alloc&) {
            worker_fatal_error("not enough memory for the fit (an allocation failed)");
        }
        console_buffer = nullptr;
        current_job = nullptr;
        {
            std::lock_guard<std::mutex> held(pool->lock);
            job->state = JobState::done;
        }
        pool->job_finished.notify_all();
    }

    kit_fatal_handler = nullptr;
    ESigmaM = ESigmaP = nullptr;
    free_dvector(x, 1, nx);
    release_thread_model_state();
}

}  // namespace

PairTotals scan_positions(const PositionScan& scan)
{
    PairTotals totals;
    if (scan.first > scan.last)
        return totals;
    const long long positions = static_cast<long long>(scan.last) - scan.first + 1;
    const int threads = scan.threads < positions ? scan.threads : static_cast<int>(positions);
    // Enough positions in flight that a worker finds the next one queued
    // while the main thread writes.
    const int window = 2 * threads;
    const long kk = static_cast<long>(Ekmax) * Ekmax;

    Pool pool;
    pool.scan = &scan;
    pool.loc = ElocY;
    // Workers beyond the positions would be idle; the first null fit's
    // families may still use them.
    pool.threads = scan.threads;
    pool.nulls = std::make_unique<NullFitStore[]>(static_cast<std::size_t>(tie_break_count(scan.ties)));
    std::vector<Job> jobs(static_cast<std::size_t>(window));
    for (Job& job : jobs) {
        job.pairs_m = dmatrix(1, En, 1, kk);
        job.pairs_p = dmatrix(1, En, 1, kk);
    }
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int w = 0; w < threads; w++)
        workers.emplace_back(worker_main, &pool);

    auto slot = [&](long long position) -> Job& {
        return jobs[static_cast<std::size_t>((position - scan.first) % window)];
    };
    long long next_read = scan.first;
    bool reading = true;
    PairLoad load;  // the reader's scratch, kept from one position to the next
    for (long long next_write = scan.first; next_write <= scan.last; next_write++) {
        // Read ahead while there is room; the slot of position next_read was
        // last used by position next_read − window, already written.
        while (reading && next_read <= scan.last && next_read - next_write < window) {
            Job& job = slot(next_read);
            job.position = static_cast<int>(next_read);
            job.out = PositionOutput{};
            job.error.clear();
            job.cause.clear();
            const std::string& listed = (*scan.listed)[static_cast<std::size_t>(next_read - scan.first)];
            bool ok = load_pair_file(listed, scan.mibd_path, job.position, scan.map, scan.map_size, job.pairs_m,
                                     job.pairs_p, &load, job.error, job.cause);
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
                pool.work_ready.notify_one();
            next_read++;
        }

        Job& job = slot(next_write);
        {
            std::unique_lock<std::mutex> held(pool.lock);
            pool.job_finished.wait(held, [&job] { return job.state != JobState::queued; });
        }
        switch (job.state) {
        case JobState::done:
            write_position_output(job.out, scan.trans, scan.lrt, scan.per_family);
            if (!job.out.err.empty()) {
                if (scan.message != nullptr) {
                    scan.message(job.out.err);
                } else {
                    std::fflush(stdout);
                    std::fputs(job.out.err.c_str(), stderr);
                }
            }
            if (scan.written != nullptr)
                scan.written();
            break;
        case JobState::read_failed:
            scan.fail(job.error, job.cause);
            std::abort();  // fail must not return
        case JobState::kit_failed:
            // As the sequential run: what the fits printed before the error,
            // then the kit's lines and exit status 1.
            if (scan.ending != nullptr)
                scan.ending();
            std::fwrite(job.out.console.data(), 1, job.out.console.size(), stdout);
            std::fflush(stdout);
            nrerror(job.error.c_str());
        case JobState::queued:
            break;
        }
    }

    {
        std::lock_guard<std::mutex> held(pool.lock);
        pool.closing = true;
    }
    pool.work_ready.notify_all();
    for (std::thread& worker : workers)
        worker.join();
    for (Job& job : jobs) {
        free_dmatrix(job.pairs_m, 1, En, 1, kk);
        free_dmatrix(job.pairs_p, 1, En, 1, kk);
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
