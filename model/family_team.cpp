// Families' contributions to the objective computed in chunks on helper
// threads. The caller still adds them up family by family, in order, so the
// sum is the one a single thread forms.
//
// The caller takes chunks itself, from the same counter as the helpers, so a
// helper that wakes late (the machine may be busy) only leaves it more to do;
// the caller waits just for chunks that a helper has started.
#include "model/family_team.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "model/loglik.h"
#include "model/parameters.h"
#include "model/state.h"
#include "numerics/matrix.h"

thread_local constinit FamilyTeam* family_team = nullptr;

namespace {

// Evaluations of a line search follow each other closely: a helper polls
// this many times for the next one before it sleeps.
constexpr int kPollsBeforeSleep = 400000;
// A waiting caller polls this many times before it lets other threads run.
constexpr int kPollsBeforeYield = 2000;
// Chunks a participant takes on average: small enough that the chunks even
// out, large enough that claiming them costs little.
constexpr int kChunksPerThread = 4;

}  // namespace

struct FamilyTeam {
    std::vector<std::thread> threads;
    // Work of one evaluation: the generation in the high 32 bits, the next
    // chunk to take in the low 32. A claim is a compare-and-swap on both, so
    // no chunk of an evaluation that has ended can be taken.
    // Each counter has a cache line of its own: every claim writes it, and
    // the fields the chunks read must not be on that line.
    alignas(64) std::atomic<std::uint64_t> claim{0};
    alignas(64) std::atomic<int> done{0};  // chunks of the current generation finished
    alignas(64) int chunks = 0;
    int chunk_size = 1;
    // Sleeping helpers wait here for a new generation, or for the end.
    std::mutex lock;
    std::condition_variable wake;
    std::uint32_t generation = 0;  // under lock; also in claim
    bool stopping = false;         // under lock
    // The caller's parameters and pair matrices for the current generation,
    // written before it is published.
    double* beta = nullptr;
    double* lambda = nullptr;
    double* Lambda = nullptr;
    double s2m = 0.0;
    double s2p = 0.0;
    double** sigma_m = nullptr;
    double** sigma_p = nullptr;
    int** loc = nullptr;
    std::vector<double> value;            // [1..En]
    std::vector<unsigned char> singular;  // [1..En]
};

namespace {

// Takes the next chunk of generation gen; −1 when none is left.
int take_chunk(FamilyTeam* team, std::uint32_t gen)
{
    std::uint64_t now = team->claim.load(std::memory_order_acquire);
    for (;;) {
        if (static_cast<std::uint32_t>(now >> 32) != gen)
            return -1;
        int chunk = static_cast<int>(now & 0xffffffffu);
        if (chunk >= team->chunks)
            return -1;
        if (team->claim.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return chunk;
    }
}

// The thread's ludcmp_reported must hold the console quiet.
void compute_chunk(FamilyTeam* team, int chunk)
{
    int first = chunk * team->chunk_size + 1;
    int last = first + team->chunk_size - 1;
    if (last > En)
        last = En;
    for (int i = first; i <= last; i++) {
        ludcmp_flag = 0;
        setup_family(i);
        int met_zero_row = ludcmp_flag;
        ludcmp_flag = 0;
        double v = li(Eki[i], ElocY[i], Ep, EXi, EinvSigmai, Ebeta, Elambda, ELambda);
        met_zero_row = met_zero_row | ludcmp_flag;
        team->value[static_cast<std::size_t>(i)] = v;
        team->singular[static_cast<std::size_t>(i)] = met_zero_row != 0 ? 1 : 0;
    }
}

// Takes chunks of generation gen until none is left.
void take_chunks(FamilyTeam* team, std::uint32_t gen)
{
    for (int chunk; (chunk = take_chunk(team, gen)) >= 0;) {
        compute_chunk(team, chunk);
        team->done.fetch_add(1, std::memory_order_release);
    }
}

void helper_main(FamilyTeam* team)
{
    allocate_thread_model_state();
    double* own_beta = Ebeta;
    double* own_lambda = Elambda;
    double* own_Lambda = ELambda;
    ludcmp_reported = 1;
    std::uint32_t seen = 0;
    for (;;) {
        // The next generation: polled for a while, then slept for.
        std::uint32_t gen = seen;
        for (int polls = 1; polls <= kPollsBeforeSleep && gen == seen; polls++) {
            gen = static_cast<std::uint32_t>(team->claim.load(std::memory_order_acquire) >> 32);
            if (polls % kPollsBeforeYield == 0)
                std::this_thread::yield();
        }
        if (gen == seen) {
            std::unique_lock<std::mutex> held(team->lock);
            team->wake.wait(held, [team, seen] { return team->stopping || team->generation != seen; });
            if (team->stopping)
                break;
            gen = team->generation;
        }
        seen = gen;
        // The parameters of gen stay as they are while any of its chunks is
        // not done; a helper that takes none of them never reads them.
        int chunk = take_chunk(team, gen);
        if (chunk < 0)
            continue;
        Ebeta = team->beta;
        Elambda = team->lambda;
        ELambda = team->Lambda;
        Es2m = team->s2m;
        Es2p = team->s2p;
        ESigmaM = team->sigma_m;
        ESigmaP = team->sigma_p;
        ElocY = team->loc;
        compute_chunk(team, chunk);
        team->done.fetch_add(1, std::memory_order_release);
        take_chunks(team, gen);
    }
    Ebeta = own_beta;
    Elambda = own_lambda;
    ELambda = own_Lambda;
    ESigmaM = ESigmaP = nullptr;
    ElocY = nullptr;
    release_thread_model_state();
}

}  // namespace

FamilyTeam* start_family_team(int helpers)
{
    if (helpers < 1 || En < 2)
        return nullptr;
    if (helpers > En - 1)
        helpers = En - 1;
    auto* team = new FamilyTeam;
    team->value.assign(static_cast<std::size_t>(En) + 1, 0.0);
    team->singular.assign(static_cast<std::size_t>(En) + 1, 0);
    const long long wanted = static_cast<long long>(helpers + 1) * kChunksPerThread;
    team->chunk_size = static_cast<int>((En + wanted - 1) / wanted);
    team->chunks = (En + team->chunk_size - 1) / team->chunk_size;
    team->threads.reserve(static_cast<std::size_t>(helpers));
    // A thread that cannot be started leaves its chunks to the others.
    for (int h = 1; h <= helpers; h++) {
        try {
            team->threads.emplace_back(helper_main, team);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (team->threads.empty()) {
        delete team;
        return nullptr;
    }
    return team;
}

void stop_family_team(FamilyTeam* team)
{
    if (team == nullptr)
        return;
    {
        std::lock_guard<std::mutex> held(team->lock);
        team->stopping = true;
    }
    team->wake.notify_all();
    for (std::thread& t : team->threads)
        t.join();
    delete team;
}

void spread_family_values(FamilyTeam* team, const double** value, const unsigned char** singular)
{
    team->beta = Ebeta;
    team->lambda = Elambda;
    team->Lambda = ELambda;
    team->s2m = Es2m;
    team->s2p = Es2p;
    team->sigma_m = ESigmaM;
    team->sigma_p = ESigmaP;
    team->loc = ElocY;
    team->done.store(0, std::memory_order_relaxed);
    std::uint32_t gen;
    {
        std::lock_guard<std::mutex> held(team->lock);
        gen = ++team->generation;
        team->claim.store(static_cast<std::uint64_t>(gen) << 32, std::memory_order_release);
    }
    team->wake.notify_all();

    const int reported = ludcmp_reported;
    ludcmp_reported = 1;
    take_chunks(team, gen);
    ludcmp_reported = reported;

    int polls = 0;
    while (team->done.load(std::memory_order_acquire) != team->chunks) {
        if (++polls >= kPollsBeforeYield) {
            std::this_thread::yield();
            polls = 0;
        }
    }
    *value = team->value.data();
    *singular = team->singular.data();
}
