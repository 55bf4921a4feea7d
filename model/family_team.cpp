// Families' contributions to the objective computed in blocks on helper
// threads. The caller still adds them up family by family, in order, so the
// sum is the one a single thread forms.
#include "model/family_team.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "model/loglik.h"
#include "model/parameters.h"
#include "model/state.h"
#include "numerics/matrix.h"

thread_local constinit FamilyTeam* family_team = nullptr;

// Between evaluations the caller runs the minimiser's own work; a waiting
// helper polls this many times before it lets other threads run.
constexpr int kSpinsBeforeYield = 2000;

struct FamilyTeam {
    std::vector<std::thread> threads;
    int parts = 1;  // blocks of families: the caller's and one a thread
    // Raised by the caller for each piece of work; a helper starts on seeing
    // it change, and adds to `finished` when its block is done.
    std::atomic<unsigned> generation{0};
    std::atomic<int> finished{0};
    std::atomic<bool> stopping{false};
    // The caller's parameters and pair matrices for the current piece of work.
    double* beta = nullptr;
    double* lambda = nullptr;
    double* Lambda = nullptr;
    double s2m = 0.0;
    double s2p = 0.0;
    double** sigma_m = nullptr;
    double** sigma_p = nullptr;
    int** loc = nullptr;
    std::vector<double> value;          // [1..En]
    std::vector<unsigned char> singular;  // [1..En]
};

namespace {

// Families of block `part` of `parts`: contiguous, in order, sizes within one.
void block_of(int part, int parts, int* first, int* last)
{
    *first = static_cast<int>(static_cast<long long>(En) * part / parts) + 1;
    *last = static_cast<int>(static_cast<long long>(En) * (part + 1) / parts);
}

// The thread's ludcmp_reported must hold the console quiet.
void compute_block(FamilyTeam* team, int part)
{
    int first, last;
    block_of(part, team->parts, &first, &last);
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

void helper_main(FamilyTeam* team, int part)
{
    allocate_thread_model_state();
    double* own_beta = Ebeta;
    double* own_lambda = Elambda;
    double* own_Lambda = ELambda;
    ludcmp_reported = 1;
    unsigned seen = 0;
    for (;;) {
        unsigned now;
        int spins = 0;
        while ((now = team->generation.load(std::memory_order_acquire)) == seen) {
            if (++spins >= kSpinsBeforeYield) {
                std::this_thread::yield();
                spins = 0;
            }
        }
        seen = now;
        if (team->stopping.load(std::memory_order_acquire))
            break;
        Ebeta = team->beta;
        Elambda = team->lambda;
        ELambda = team->Lambda;
        Es2m = team->s2m;
        Es2p = team->s2p;
        ESigmaM = team->sigma_m;
        ESigmaP = team->sigma_p;
        ElocY = team->loc;
        compute_block(team, part);
        team->finished.fetch_add(1, std::memory_order_release);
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
    team->threads.reserve(static_cast<std::size_t>(helpers));
    // Block 0 is the caller's; a thread that cannot be started leaves the
    // blocks to fewer threads.
    for (int h = 1; h <= helpers; h++) {
        try {
            team->threads.emplace_back(helper_main, team, h);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (team->threads.empty()) {
        delete team;
        return nullptr;
    }
    // The blocks are cut by the number of threads that did start; none has
    // been given work yet, and each reads this only after its first.
    team->parts = static_cast<int>(team->threads.size()) + 1;
    return team;
}

void stop_family_team(FamilyTeam* team)
{
    if (team == nullptr)
        return;
    team->stopping.store(true, std::memory_order_release);
    team->generation.fetch_add(1, std::memory_order_release);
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
    team->finished.store(0, std::memory_order_relaxed);
    team->generation.fetch_add(1, std::memory_order_release);

    const int reported = ludcmp_reported;
    ludcmp_reported = 1;
    compute_block(team, 0);
    ludcmp_reported = reported;

    const int helpers = static_cast<int>(team->threads.size());
    int spins = 0;
    while (team->finished.load(std::memory_order_acquire) != helpers) {
        if (++spins >= kSpinsBeforeYield) {
            std::this_thread::yield();
            spins = 0;
        }
    }
    *value = team->value.data();
    *singular = team->singular.data();
}
