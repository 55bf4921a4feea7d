// Multipoint IBD of every family, families shared out to workers and their
// results handed on in family order.
#include "ibd/ibd_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <sched.h>

#include "io/memory_limits.h"
#include "ibd/family_ibd.h"
#include "io/text_input.h"

namespace {

// Families a worker may run ahead of the one being handed on, per worker:
// enough to keep workers busy past a slow family without holding every
// result in memory.
constexpr int kResultsAheadPerWorker = 4;
// A worker keeps optional tables within this share of its part of memory,
// leaving the rest to results waiting to be handed on and to the caller.
constexpr double kSpareShare = 4.0;

// What the workers and the handing-on thread share. The mutex guards next, handed, stop, failure,
// results, done and found; listing_only is atomic because run_family reads it without the lock.
// The inputs are held by reference and must outlive the workers.
struct Team {
    Team(const Pedigree& p, const ChromosomeMarkers& m, const AlleleFrequencies& f, const IbdOptions& o,
         const IbdFormat& fm)
        : ped(p), markers(m), freq(f), options(o), format(fm)
    {
    }
    const Pedigree& ped;
    const ChromosomeMarkers& markers;
    const AlleleFrequencies& freq;
    const IbdOptions& options;
    const IbdFormat& format;
    std::mutex mutex;
    std::condition_variable changed;
    int next = 0;       // next family to take
    int handed = 0;     // families handed on
    int window = 1;
    bool stop = false;  // a worker failed
    std::string failure;
    std::atomic<bool> listing_only{false};
    std::vector<std::unique_ptr<FamilyIbd>> results;
    std::vector<char> done;
    std::vector<std::vector<Inconsistency>> found;
};

void work(Team* team, double spare_bytes)
{
    IbdWorker worker;
    worker.spare_bytes = spare_bytes;
    int families = static_cast<int>(team->ped.families.size());
    for (;;) {
        int f = 0;
        {
            std::unique_lock<std::mutex> lock(team->mutex);
            team->changed.wait(lock, [&] {
                // With 3 workers the window is 12, so once 5 families are handed on, families up
                // to index 16 may be taken. A slow family thus holds the others back instead of
                // letting results pile up.
                return team->stop || team->next >= families || team->next < team->handed + team->window;
            });
            if (team->stop || team->next >= families)
                return;
            // Taken under the lock, so no two workers get the same family.
            f = team->next++;
        }
        std::unique_ptr<FamilyIbd> result;
        std::vector<Inconsistency> found;
        std::string failure;
        // An exception leaving a thread's function would end the process, so it is turned into a
        // message that run_ibd returns as its error.
        try {
            result = std::make_unique<FamilyIbd>();
            if (!run_family(&worker, team->ped, f, team->markers, team->freq, team->options, &team->listing_only,
                            result.get(), &found))
                result.reset();
            else if (team->format)
                team->format(result.get());
        } catch (const std::bad_alloc&) {
            failure = "out of memory in family " + quoted_token(team->ped.families[static_cast<std::size_t>(f)].id);
        } catch (const std::exception& e) {
            failure = "family " + quoted_token(team->ped.families[static_cast<std::size_t>(f)].id) + ": " + e.what();
        }
        std::lock_guard<std::mutex> lock(team->mutex);
        if (!failure.empty()) {
            team->stop = true;
            team->failure = failure;
        }
        // Once an inconsistency stands, no further result is handed on, so families still to come
        // need only the forward pass that lists theirs.
        if (!found.empty() && !team->options.wipe_inconsistent)
            team->listing_only = true;
        team->results[static_cast<std::size_t>(f)] = std::move(result);
        team->found[static_cast<std::size_t>(f)] = std::move(found);
        // Set even when there is no result, since run_ibd waits on this flag and a null result
        // alone would not show that the family is finished.
        team->done[static_cast<std::size_t>(f)] = 1;
        // Workers waiting for the window and the thread waiting for a family share one condition
        // variable, so all must be woken.
        team->changed.notify_all();
    }
}

// The cores this process may run on.
int usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    // Used when the affinity mask cannot be read; hardware_concurrency may itself return 0, hence
    // the fallback to one core.
    unsigned hc = std::thread::hardware_concurrency();
    return hc > 0 ? static_cast<int>(hc) : 1;
}

}  // namespace

std::vector<std::pair<int, int>> family_pairs(int n)
{
    // For n = 3 the order is (0,0), (0,1), (0,2), (1,1), (1,2), (2,2), the order in which
    // pair_probabilities writes its triples.
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++)
            pairs.emplace_back(i, j);
    return pairs;
}

double family_ibd_bytes(int bits, std::size_t markers, std::size_t positions, std::size_t members)
{
    // The forward vectors at every marker and five vectors of a step, then
    // the result's three probabilities of each pair at each position.
    double vector = static_cast<double>(sizeof(double)) * static_cast<double>(std::uint64_t{1} << bits);
    double pairs = static_cast<double>(pair_count(members));
    // With 20 bits a vector takes 8 MiB, so 100 markers need 105 of them, 840 MiB, before the
    // result is counted.
    return (static_cast<double>(markers) + 5.0) * vector +
           3.0 * sizeof(double) * pairs * (static_cast<double>(positions) + 1.0);
}

bool family_ibd(const Pedigree& ped, int family, const ChromosomeMarkers& markers, const AlleleFrequencies& freq,
                const IbdOptions& options, FamilyIbd* result, std::vector<Inconsistency>* found)
{
    // Too many bits also gives false, but adds nothing to *found, unlike an inconsistency.
    if (family_bits(ped.families[static_cast<std::size_t>(family)]) > options.max_bits)
        return false;
    IbdWorker worker;
    worker.spare_bytes = usable_memory() / kSpareShare;
    return run_family(&worker, ped, family, markers, freq, options, nullptr, result, found);
}

bool run_ibd(const Pedigree& ped, const ChromosomeMarkers& markers, const AlleleFrequencies& freq,
             const IbdOptions& options, const IbdFormat& format, const IbdSink& sink,
             std::vector<Inconsistency>* found, std::string& error)
{
    found->clear();
    double usable = usable_memory();
    double largest = 0.0;
    for (const PedFamily& family : ped.families) {
        int bits = family_bits(family);
        // The cap at 62 keeps the 64-bit shift in family_ibd_bytes defined for very large
        // families; the message still gives the true number of bits.
        double need = family_ibd_bytes(std::min(bits, 62), markers.marker.size(), markers.positions.size(),
                                       family.people.size());
        std::string what = ped.path + ": family " + quoted_token(family.id) + " needs " + std::to_string(bits) +
                           " bits of inheritance vector (2 a non-founder, less 1 a founder with children) and " +
                           memory_amount(need) + " of memory";
        if (bits > options.max_bits) {
            error = what + "; --max-bits allows " + std::to_string(options.max_bits);
            return false;
        }
        if (need > usable) {
            error = what + ", beyond the " + memory_amount(usable) + " this process may use";
            return false;
        }
        // The largest need bounds the number of workers below, as any worker may draw the largest
        // family.
        largest = std::max(largest, need);
    }
    int families = static_cast<int>(ped.families.size());
    int threads = options.threads > 0 ? options.threads : usable_cores();
    // More workers than families would have nothing to do; the inner max keeps the count at 1 for
    // data without families.
    threads = std::min(threads, std::max(families, 1));
    // With 16 GiB usable and a largest family of 3 GiB, at most 5 workers run. Each family was
    // checked to fit alone, so one worker is the floor.
    if (largest > 0.0)
        threads = std::max(1, std::min(threads, static_cast<int>(usable / largest)));

    Team team(ped, markers, freq, options, format);
    team.window = kResultsAheadPerWorker * threads;
    team.results.resize(static_cast<std::size_t>(families));
    team.done.assign(static_cast<std::size_t>(families), 0);
    team.found.resize(static_cast<std::size_t>(families));
    bool ok = true;
    {
        // Declared in an inner block after team, so the threads are joined while the state they
        // use still exists.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; t++)
            workers.emplace_back(work, &team, usable / threads / kSpareShare);
        for (int f = 0; f < families && ok; f++) {
            std::unique_ptr<FamilyIbd> result;
            {
                std::unique_lock<std::mutex> lock(team.mutex);
                // Waits for family f itself, whichever families finish first, which keeps both the
                // results and the inconsistencies in family order.
                team.changed.wait(lock, [&] { return team.stop || team.done[static_cast<std::size_t>(f)]; });
                if (team.stop) {
                    error = team.failure;
                    ok = false;
                    break;
                }
                result = std::move(team.results[static_cast<std::size_t>(f)]);
                for (Inconsistency& bad : team.found[static_cast<std::size_t>(f)])
                    found->push_back(std::move(bad));
            }
            // After a standing inconsistency in this or an earlier family nothing more reaches the
            // sink, but the loop runs on to gather the rest of the list.
            bool pass = result != nullptr && (options.wipe_inconsistent || found->empty());
            if (pass && !sink(*result, error)) {
                ok = false;
            }
            std::lock_guard<std::mutex> lock(team.mutex);
            // Moves the window on even when nothing went to the sink; otherwise the workers would
            // wait for ever. If the sink failed, stop is set under the same lock, so they leave
            // instead of taking another family.
            team.handed = f + 1;
            if (!ok)
                team.stop = true;
            team.changed.notify_all();
        }
    }  // the workers join here
    // Inconsistencies alone do not make this false; a caller has to look at *found as well.
    return ok;
}
