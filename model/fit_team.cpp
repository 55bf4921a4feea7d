// A fit's helpers: blocks of its families' contributions to the objective and
// to its gradient, of the gradient's jump entries and of its minimiser's
// passes, computed on other threads. The fitting thread still adds the
// families up one by one, in order, and every pass output is summed in its
// own order whatever thread forms it, so the bits are those of a single
// thread.
//
// One piece of work at a time is a generation: the fitting thread publishes
// it, takes its blocks itself from the same lanes as the helpers, and waits
// just for the blocks a helper has started. A helper that joins late, or
// wakes late, only leaves it more to do. Apart from the generations, the rows
// of the minimiser's last update are written in the background, by helpers
// with no generation to work on, until the fit's next pass needs them.
//
// Invariants (each function below keeps its share of them):
//  1. Bits. A block is computed by one thread, in the order of the one-thread
//     code; the fitting thread adds the families' values in family order
//     after the generation. Which thread did a block, and how many helped,
//     never changes a bit; polling and sleeping only decide when.
//  2. One generation at a time. Only the fitting thread writes a
//     generation's work (work, block_size, pass, x, sigma_m, sigma_p, loc,
//     g), and only once the previous generation's blocks are all done; then
//     it sets the lanes' claims and publishes (generation under lock, and
//     published, released). The work stays unchanged while any block of the
//     generation is not done.
//  3. Claims. A claim packs (generation, end, next block) in 32, 16 and 16
//     bits, so a generation has fewer than 65,536 blocks; a block is taken
//     only by a compare-and-swap that checks the generation, so each block is
//     taken once, and never after its generation has ended.
//  4. Reading the work. A thread reads a generation's work only after it has
//     seen that generation published (acquire, or under lock) and taken one
//     of its blocks; a helper that takes none never reads it.
//  5. Done. Each thread adds the blocks it did to done once, released, after
//     doing them; the fitting thread waits for done to reach the blocks,
//     acquired, so every block's slots and outputs are there when it reads.
//  6. Background update. At most one is out; only the fitting thread starts
//     and settles it. Its request and copied vectors stay unchanged until
//     all its blocks are done; helpers take its blocks only while they see
//     no new generation. It is settled before the next pass reads H, when
//     the passes stop being shared, and before the team closes.
//  7. A helper's own state. A helper computes in a workspace of its own for
//     its time on the team, which reads the fitting thread's point, pair
//     matrices and trait table through pointers and writes only its own
//     parameters and scratch; no other workspace is touched. Its console is
//     quiet (ludcmp_reported), and so are the fitting thread's own blocks: a
//     family's all-zero row is marked in the flags and reported by the
//     fitting thread, in order. Its fatal-error handler, the thread's own, is
//     the board's while it helps and as before once it leaves.
//  8. Lifetime. helpers counts the threads inside help_team. A thread from
//     the board is counted under the board's lock, and only for a team still
//     on it; close_fit_team takes the team off the board under that lock,
//     then closes it and waits for helpers to reach 0 (and joins its own
//     threads) before it deletes it.
#include "model/fit_team.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "model/gradient.h"
#include "model/loglik.h"
#include "model/parameters.h"
#include "numerics/cpu_forms.h"
#include "numerics/fatal_error.h"
#include "numerics/matrix.h"
#include "numerics/minimize.h"

namespace {

// Evaluations of a line search follow each other closely: a helper polls
// this many times for the next piece of work before it sleeps.
constexpr int kPollsBeforeSleep = 400000;
// A waiting thread polls this many times before it lets other threads run.
constexpr int kPollsBeforeYield = 2000;
// Blocks of families per evaluation: enough that the blocks even out over
// the helpers, few enough that claiming them costs little.
constexpr int kFamilyBlocks = 64;
// Blocks of the gradient's jump entries per evaluation. Every block reads all
// the families' runs from the threads that wrote them, so what a block costs
// beyond its entries grows with the blocks: on 500 families and 1,500 jumps,
// 16 blocks gave the quickest gradient of 8 to 64 with 3 to 15 helpers.
constexpr int kJumpBlocks = 16;
// Output blocks of the vector form in one block of a pass.
constexpr int kOutputBlocksPerBlock = 4;
// Blocks of rows of an update, written in the background: small, since a
// helper busy with one answers the next evaluation only after it.
constexpr int kBackgroundBlocks = 256;
// A pass shared out reads each off-diagonal entry twice, and an update's rows
// are written in a sweep of their own: it gains over the one fused sweep of
// a single thread from this many helpers on.
constexpr int kPassHelpers = 2;

enum class Work { families, family_gradients, jump_entries, outputs };

constexpr int kLanes = 16;

struct alignas(64) Lane {
    std::atomic<std::uint64_t> claim{0};
};

}  // namespace

struct TeamBoard {
    FatalErrorHandler while_helping;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<FitTeam*> open;  // under lock
};

struct FitTeam {
    TeamBoard* board = nullptr;
    const RunData* run = nullptr;
    std::vector<std::thread> threads;  // a team's own helpers (start_fit_team)
    // The blocks of a generation are dealt out to kLanes lanes, and each
    // thread starts on a lane of its own before it takes from the others:
    // the same thread then tends to get the same families every time, whose
    // data its cache still holds. A lane's claim holds the generation, the
    // lane's end and its next block (lane_claim, so fewer than 65,536 blocks
    // a generation); a claim is a compare-and-swap on all three, so no block
    // of a generation that has ended can be taken.
    // Each counter has a cache line of its own: every claim writes it, and
    // the fields the blocks read must not be on that line.
    Lane lanes[kLanes];
    alignas(64) std::atomic<std::uint32_t> published{0};  // the latest generation
    alignas(64) std::atomic<int> done{0};  // blocks of the current generation finished
    std::atomic<int> joined{0};   // helpers that ever joined, for their lanes
    std::atomic<int> helpers{0};  // threads helping now
    std::atomic<bool> closing{false};
    // The generation's work, written before it is published and read by a
    // thread only once it holds one of its blocks.
    Work work = Work::families;
    int block_size = 1;
    PassRequest pass{};
    // Sleeping helpers wait here for a new generation, or for the end.
    std::mutex lock;
    std::condition_variable wake;
    std::uint32_t generation = 0;  // under lock; also in published
    // The fitting thread's workspace, its point (its variance entries at
    // their floor) and pair matrices, for families.
    FitWorkspace* owner = nullptr;
    double* x = nullptr;
    double** sigma_m = nullptr;
    double** sigma_p = nullptr;
    int** loc = nullptr;
    std::vector<double> value;            // [1..En]
    std::vector<unsigned char> flags;     // [1..En]
    // The gradient's family slots (model/gradient.h), allocated at the team's
    // first gradient: a team whose fit never gets a helper needs none. And
    // the fitting thread's gradient, for its jump entries.
    FamilyGradients gradients;
    std::vector<double> gradient_core;
    std::vector<int> gradient_runs;
    std::vector<int> gradient_run_end;
    std::vector<double> gradient_run_value;
    double* g = nullptr;
    // An update's rows, written in the background while the fit goes on: a
    // claim as a lane's (generation, end, next block) and the blocks done.
    // The request and its vectors, copied, stay as they are until every
    // block is done; only the fitting thread starts and settles one.
    alignas(64) std::atomic<std::uint64_t> background{0};
    alignas(64) std::atomic<int> background_done{0};
    PassRequest background_pass{};
    std::vector<double> background_vectors;  // s, q and t, each [0..n]
    std::uint32_t background_generation = 0;
    int background_blocks = 0;  // of the one started, 0 once settled
};

namespace {

// The first block of lane in a generation of `blocks` blocks; the lane's
// blocks end where the next lane's begin.
int lane_begin(int blocks, int lane)
{
    return static_cast<int>(static_cast<long long>(blocks) * lane / kLanes);
}

// A lane's claim: the generation, the lane's end and its next block.
std::uint64_t lane_claim(std::uint32_t gen, int next, int end)
{
    return static_cast<std::uint64_t>(gen) << 32 | static_cast<std::uint64_t>(end) << 16 |
           static_cast<std::uint64_t>(next);
}

// Takes the next block of a claim (lane_claim) of generation gen, or of any
// generation for gen < 0; −1 when it has none left.
int take_claimed(std::atomic<std::uint64_t>& claim, long long gen)
{
    std::uint64_t now = claim.load(std::memory_order_acquire);
    for (;;) {
        if (gen >= 0 && static_cast<std::uint32_t>(now >> 32) != gen)
            return -1;
        int next = static_cast<int>(now & 0xffffu);
        int end = static_cast<int>((now >> 16) & 0xffffu);
        if (next >= end)
            return -1;
        if (claim.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return next;
    }
}

// Takes the next block of generation gen from lane; −1 when it has none left.
int take_block(FitTeam* team, std::uint32_t gen, int lane)
{
    return take_claimed(team->lanes[lane].claim, gen);
}

// Returns once counter holds value: polled, letting other threads run now
// and then.
void wait_for(const std::atomic<int>& counter, int value)
{
    int polls = 0;
    while (counter.load(std::memory_order_acquire) != value) {
        spin_pause();
        if (++polls >= kPollsBeforeYield) {
            std::this_thread::yield();
            polls = 0;
        }
    }
}

// The families of a block, for the objective (li into its slot) or for the
// gradient (the family's derivatives and runs into their slots), each with
// the flags of what its set-up met, computed in w, whose
// kit.ludcmp_reported must hold the console quiet.
void family_block(FitTeam* team, int block, bool gradient, FitWorkspace& w)
{
    const RunData& d = *team->run;
    int first = block * team->block_size + 1;
    int last = std::min(first + team->block_size - 1, d.En);
    for (int i = first; i <= last; i++) {
        w.kit.ludcmp_flag = 0;
        const bool sound = setup_family(w, i);
        int met_zero_row = w.kit.ludcmp_flag;
        w.kit.ludcmp_flag = 0;
        if (gradient) {
            family_gradient_slot(w, team->gradients, i);
        } else {
            team->value[static_cast<std::size_t>(i)] =
                li(d.Eki[i], w.ElocY[i], d.Ep, w.EXi, w.EinvSigmai, w.Ebeta, w.Elambda, w.ELambda, w);
            met_zero_row = met_zero_row | w.kit.ludcmp_flag;
        }
        team->flags[static_cast<std::size_t>(i)] =
            static_cast<unsigned char>((met_zero_row != 0 ? kFamilyZeroRow : 0) |
                                       (sound ? 0 : kFamilyNotPositiveDefinite));
    }
}

void jump_block(const FitTeam* team, int block, FitWorkspace& w)
{
    int first = block * team->block_size + 1;
    int last = std::min(first + team->block_size - 1, team->run->EL);
    jump_entries_from_slots(w, team->gradients, team->x, team->g, first, last);
}

// Rows of update block `block` of n rows: equal shares of the triangle's
// entries, rows (n·√((b − 1)/B), n·√(b/B)].
int update_row_bound(int n, int block)
{
    if (block >= kBackgroundBlocks)
        return n;
    return static_cast<int>(n * std::sqrt(static_cast<double>(block) / kBackgroundBlocks));
}

void update_rows_block(const PassRequest& r, int block)
{
    int first = update_row_bound(r.n, block) + 1;
    int last = update_row_bound(r.n, block + 1);
    if (first <= last)
        hessian_update_rows(r.kind, r.cells, r.s, r.q, r.t, first, last);
}

void outputs_block(const FitTeam* team, int block)
{
    const PassRequest& r = team->pass;
    int first = block * team->block_size + 1;
    int last = std::min(first + team->block_size - 1, r.n);
    hessian_outputs(r.kind, r.cells, r.n, r.v, r.out, r.s, r.q, r.t, first, last);
}

// Writes one block of the background update, if one is left; false if not.
// Only one background update is out at a time, so any generation's block
// left in the claim is the current one's.
bool take_background_block(FitTeam* team)
{
    const int block = take_claimed(team->background, -1);
    if (block < 0)
        return false;
    update_rows_block(team->background_pass, block);
    team->background_done.fetch_add(1, std::memory_order_release);
    return true;
}

// Hands the rows of the update r to the background, with copies of its
// vectors: the minimiser goes on with its own.
void start_background_update(FitTeam* team, const PassRequest& r)
{
    const std::size_t width = static_cast<std::size_t>(r.n) + 1;
    team->background_vectors.resize(3 * width);
    double* s = team->background_vectors.data();
    double* q = s + width;
    double* t = q + width;
    std::copy(r.s + 1, r.s + r.n + 1, s + 1);
    std::copy(r.q + 1, r.q + r.n + 1, q + 1);
    std::copy(r.t + 1, r.t + r.n + 1, t + 1);
    team->background_pass = r;
    team->background_pass.s = s;
    team->background_pass.q = q;
    team->background_pass.t = t;
    team->background_done.store(0, std::memory_order_relaxed);
    team->background_blocks = kBackgroundBlocks;
    team->background.store(lane_claim(++team->background_generation, 0, kBackgroundBlocks),
                           std::memory_order_release);
}

// Returns once the background update, if any, is written: the fitting
// thread writes what is left of it itself.
void settle_background(FitTeam* team)
{
    if (team->background_blocks == 0)
        return;
    while (take_background_block(team)) {
    }
    wait_for(team->background_done, team->background_blocks);
    team->background_blocks = 0;
}

void do_block(FitTeam* team, int block, FitWorkspace& w)
{
    switch (team->work) {
    case Work::families:
        family_block(team, block, false, w);
        break;
    case Work::family_gradients:
        family_block(team, block, true, w);
        break;
    case Work::jump_entries:
        jump_block(team, block, w);
        break;
    case Work::outputs:
        outputs_block(team, block);
        break;
    }
}

// Takes blocks of generation gen, from lane home first, until none is left,
// computing in w. Returns whether it took any.
bool take_blocks(FitTeam* team, std::uint32_t gen, int home, FitWorkspace& w,
                 void (*before_first)(const FitTeam*, FitWorkspace&) = nullptr)
{
    // The blocks done are counted once, at the end: every participant adding
    // to the one counter block by block queues them all up for its line.
    int taken = 0;
    for (int i = 0; i < kLanes; i++) {
        const int lane = (home + i) % kLanes;
        for (int block; (block = take_block(team, gen, lane)) >= 0;) {
            if (taken == 0 && before_first != nullptr)
                before_first(team, w);
            taken++;
            do_block(team, block, w);
        }
    }
    if (taken > 0)
        team->done.fetch_add(taken, std::memory_order_release);
    return taken > 0;
}

// Gives the helper's workspace the fitting thread's parameters, pair
// matrices and trait table. The helper forms the transformation's jumps and
// sums from the point itself, as the fitting thread did, rather than read the
// fitting thread's: those are written anew at every evaluation, and every
// family would wait for the lines it needs to come over from the other core.
void take_fitting_state(const FitTeam* team, FitWorkspace& w)
{
    if (team->work != Work::families && team->work != Work::family_gradients)
        return;
    w.ESigmaM = team->sigma_m;
    w.ESigmaP = team->sigma_p;
    w.ElocY = team->loc;
    load_state(w, team->x, false);
}

// The calling thread helps team, already counted among its helpers, until the
// team closes, in a workspace of its own.
void help_team(FitTeam* team)
{
    const FatalErrorHandler handler = kit_fatal_handler;
    // A fatal error on a helper is its own, not that of a fit it was given
    // nor of the fit its thread may be waiting for.
    kit_fatal_handler = team->board != nullptr ? team->board->while_helping : FatalErrorHandler{};
    FitWorkspace* w = new_fit_workspace(*team->run);
    w->kit.ludcmp_reported = 1;
    // Lane 0 is the fitting thread's.
    const int home = 1 + team->joined.fetch_add(1, std::memory_order_relaxed) % (kLanes - 1);
    std::uint32_t seen = 0;
    for (;;) {
        // The next generation: polled for a while, then slept for.
        std::uint32_t gen = seen;
        bool closing = false;
        for (int polls = 1; polls <= kPollsBeforeSleep && gen == seen; polls++) {
            gen = team->published.load(std::memory_order_acquire);
            if (gen == seen && take_background_block(team)) {
                polls = 0;
                continue;
            }
            spin_pause();
            if (polls % kPollsBeforeYield == 0) {
                if (team->closing.load(std::memory_order_acquire)) {
                    closing = true;
                    break;
                }
                std::this_thread::yield();
            }
        }
        if (gen == seen && !closing) {
            std::unique_lock<std::mutex> held(team->lock);
            team->wake.wait(held, [team, seen] {
                return team->closing.load(std::memory_order_relaxed) || team->generation != seen;
            });
            gen = team->generation;
        }
        if (gen == seen || closing)
            break;
        seen = gen;
        // The work of gen stays as it is while any of its blocks is not done;
        // a helper that takes none of them never reads it.
        take_blocks(team, gen, home, *w, take_fitting_state);
    }
    delete_fit_workspace(w);
    kit_fatal_handler = handler;
    team->helpers.fetch_sub(1, std::memory_order_release);
}

// Publishes the work written into team as a new generation of `blocks`
// blocks, calls before_own (if any) on w, takes blocks itself in w (the
// fitting thread's workspace), and returns once every block is done.
void run_generation(FitTeam* team, int blocks, FitWorkspace& w,
                    void (*before_own)(const FitTeam*, FitWorkspace&) = nullptr)
{
    team->done.store(0, std::memory_order_relaxed);
    std::uint32_t gen;
    {
        std::lock_guard<std::mutex> held(team->lock);
        gen = ++team->generation;
        for (int lane = 0; lane < kLanes; lane++)
            team->lanes[lane].claim.store(lane_claim(gen, lane_begin(blocks, lane), lane_begin(blocks, lane + 1)),
                                          std::memory_order_relaxed);
        team->published.store(gen, std::memory_order_release);
    }
    team->wake.notify_all();

    if (before_own != nullptr)
        before_own(team, w);
    take_blocks(team, gen, 0, w);
    wait_for(team->done, blocks);
}

bool run_shared_pass(void* context, const PassRequest& request)
{
    auto* team = static_cast<FitTeam*>(context);
    settle_background(team);
    if (team->helpers.load(std::memory_order_acquire) < kPassHelpers)
        return false;
    team->pass = request;
    // Every output first, from the entries as they are (updated on the fly);
    // then, once no block reads them any more, the update written, in the
    // background: nothing reads H before the next pass, and the helpers are
    // idle for much of the line search in between.
    team->work = Work::outputs;
    team->block_size = kOutputBlocksPerBlock * hessian_output_block(request.kind);
    run_generation(team, (request.n + team->block_size - 1) / team->block_size, *team->owner);
    if (request.s != nullptr)
        start_background_update(team, request);
    return true;
}

void settle_shared_passes(void* context)
{
    settle_background(static_cast<FitTeam*>(context));
}

FitTeam* new_team(const RunData& run)
{
    auto* team = new FitTeam;
    team->run = &run;
    team->value.assign(static_cast<std::size_t>(run.En) + 1, 0.0);
    team->flags.assign(static_cast<std::size_t>(run.En) + 1, 0);
    return team;
}

}  // namespace

TeamBoard* new_team_board(FatalErrorHandler while_helping)
{
    auto* board = new TeamBoard;
    board->while_helping = while_helping;
    return board;
}

void delete_team_board(TeamBoard* board)
{
    delete board;
}

FitTeam* open_fit_team(TeamBoard* board, const RunData& run)
{
    FitTeam* team = new_team(run);
    team->board = board;
    if (board != nullptr) {
        {
            std::lock_guard<std::mutex> held(board->lock);
            board->open.push_back(team);
        }
        board->changed.notify_all();
    }
    return team;
}

void close_fit_team(FitTeam* team)
{
    if (team == nullptr)
        return;
    settle_background(team);
    // Off the board first, so that no helper joins any more.
    if (team->board != nullptr) {
        std::lock_guard<std::mutex> held(team->board->lock);
        auto& open = team->board->open;
        open.erase(std::find(open.begin(), open.end(), team));
    }
    {
        std::lock_guard<std::mutex> held(team->lock);
        team->closing.store(true, std::memory_order_release);
    }
    team->wake.notify_all();
    for (std::thread& t : team->threads)
        t.join();
    wait_for(team->helpers, 0);
    // Helpers back on the board look for another team.
    if (team->board != nullptr)
        wake_board(team->board);
    delete team;
}

void help_on_board(TeamBoard* board, bool (*keep_helping)(void* context), void* context)
{
    std::unique_lock<std::mutex> held(board->lock);
    for (;;) {
        if (!keep_helping(context))
            return;
        FitTeam* least = nullptr;
        for (FitTeam* team : board->open)
            if (least == nullptr ||
                team->helpers.load(std::memory_order_relaxed) < least->helpers.load(std::memory_order_relaxed))
                least = team;
        if (least == nullptr) {
            board->changed.wait(held);
            continue;
        }
        // Counted under the board's lock: close_fit_team takes the team off
        // the board under it before it waits for the count to fall to 0.
        least->helpers.fetch_add(1, std::memory_order_acq_rel);
        held.unlock();
        help_team(least);
        held.lock();
    }
}

void wake_board(TeamBoard* board)
{
    {
        // Under the lock, so that a thread between asking its condition and
        // waiting does not miss the wake-up.
        std::lock_guard<std::mutex> held(board->lock);
    }
    board->changed.notify_all();
}

FitTeam* start_fit_team(const RunData& run, int helpers)
{
    if (helpers < 1 || run.En < 2)
        return nullptr;
    FitTeam* team = new_team(run);
    team->threads.reserve(static_cast<std::size_t>(helpers));
    // A thread that cannot be started leaves its blocks to the others.
    for (int h = 1; h <= helpers; h++) {
        team->helpers.fetch_add(1, std::memory_order_relaxed);
        try {
            team->threads.emplace_back([team] {
                try {
                    help_team(team);
                } catch (const std::bad_alloc&) {
                    out_of_memory("a fit's helper", "an allocation failed");
                }
            });
        } catch (const std::system_error&) {
            team->helpers.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
    }
    if (team->threads.empty()) {
        delete team;
        return nullptr;
    }
    return team;
}

int fit_team_helpers(const FitTeam* team)
{
    return team->helpers.load(std::memory_order_relaxed);
}

namespace {

// The fitting thread loads its state only once the generation is out: the
// helpers load theirs from the same point meanwhile.
void load_own_state(const FitTeam* team, FitWorkspace& w)
{
    load_state(w, team->x, false);
}

// A generation of blocks of families, of the given work, at the fitting
// thread's point x (loaded into its workspace w here) and w's pair matrices;
// the fitting thread's own blocks are as quiet on the console as the
// helpers'.
void run_family_generation(FitTeam* team, Work work, FitWorkspace& w, double* x)
{
    const int En = team->run->En;
    team->work = work;
    team->block_size = std::max(1, (En + kFamilyBlocks - 1) / kFamilyBlocks);
    team->owner = &w;
    team->x = x;
    team->sigma_m = w.ESigmaM;
    team->sigma_p = w.ESigmaP;
    team->loc = w.ElocY;

    const int reported = w.kit.ludcmp_reported;
    w.kit.ludcmp_reported = 1;
    run_generation(team, (En + team->block_size - 1) / team->block_size, w, load_own_state);
    w.kit.ludcmp_reported = reported;
}

}  // namespace

void spread_family_values(FitTeam* team, FitWorkspace& w, double* x, const double** value,
                          const unsigned char** flags)
{
    run_family_generation(team, Work::families, w, x);
    *value = team->value.data();
    *flags = team->flags.data();
}

void spread_family_gradients(FitTeam* team, FitWorkspace& w, double* x, const FamilyGradients** slots,
                             const unsigned char** flags)
{
    const RunData& d = *team->run;
    const int En = d.En;
    FamilyGradients& s = team->gradients;
    if (team->gradient_runs.empty()) {
        s.core_width = d.Ep + 2;
        s.max_runs = 2 * d.Ekmax;
        team->gradient_core.assign(static_cast<std::size_t>(En) * s.core_width + 1, 0.0);
        team->gradient_runs.assign(static_cast<std::size_t>(En) + 1, 0);
        team->gradient_run_end.assign(static_cast<std::size_t>(En) * s.max_runs + 1, 0);
        team->gradient_run_value.assign(static_cast<std::size_t>(En) * s.max_runs + 1, 0.0);
        s.core = team->gradient_core.data();
        s.runs = team->gradient_runs.data();
        s.run_end = team->gradient_run_end.data();
        s.run_value = team->gradient_run_value.data();
    }
    run_family_generation(team, Work::family_gradients, w, x);
    *slots = &team->gradients;
    *flags = team->flags.data();
}

void spread_jump_entries(FitTeam* team, FitWorkspace& w, double* x, double* g)
{
    const int EL = team->run->EL;
    if (EL < 1)
        return;
    team->work = Work::jump_entries;
    team->block_size = std::max(1, (EL + kJumpBlocks - 1) / kJumpBlocks);
    team->x = x;
    team->g = g;
    run_generation(team, (EL + team->block_size - 1) / team->block_size, w);
}

void share_passes(FitWorkspace& w, FitTeam* team)
{
    PassSharing& sharing = w.kit.pass_sharing;
    if (team == nullptr && sharing.settle != nullptr)
        sharing.settle(sharing.context);
    if (team != nullptr)
        team->owner = &w;
    sharing = team != nullptr ? PassSharing{team, run_shared_pass, settle_shared_passes} : PassSharing{};
}
