// One family's forward-backward pass over its inheritance vectors.
#include "ibd/family_ibd.h"

#include <algorithm>

namespace {

// Sum of x over every vector, in vector order.
double sum_of(const double* x, std::uint32_t size)
{
    double s = 0.0;
    for (std::uint32_t v = 0; v < size; v++)
        s += x[v];
    return s;
}

// The carried alleles of vector v, from the table when there is one.
const std::uint16_t* carried_of(IbdWorker* w, std::uint32_t v)
{
    // Without a table the result points into w->carried, which the next call overwrites, so a
    // caller must finish with one vector before asking for another. With a table, vector v starts
    // at v * 2 * nodes, two entries for each node.
    if (!w->table.empty())
        return w->table.data() + static_cast<std::size_t>(v) * 2 * static_cast<std::size_t>(w->model.nodes);
    carried_alleles(w->model, v, w->carried.data());
    return w->carried.data();
}

const std::uint16_t* table_of(const IbdWorker* w)
{
    return w->table.empty() ? nullptr : w->table.data();
}

double total_emission(IbdWorker* w, const std::vector<TypedNode>& typed, const double* freq, std::uint32_t size)
{
    // A result of zero means that no inheritance vector can explain the typed genotypes; the
    // search for the members at fault in run_family rests on that.
    double s = 0.0;
    for (std::uint32_t v = 0; v < size; v++)
        s += emission_at(w->model, typed, freq, carried_of(w, v), &w->scratch);
    return s;
}

// The typed members of a family at a marker, by node.
void typed_members(const PedFamily& family, const FamilyModel& model, std::size_t at, int node,
                   std::vector<int>* members)
{
    // Allele 0 marks a missing genotype. MZ twins share a node, so one node may add several
    // people.
    for (std::size_t i = 0; i < family.people.size(); i++)
        if (model.node_of[i] == node && family.people[i].alleles[at] > 0)
            members->push_back(static_cast<int>(i));
}

// The number of alleles two nodes share by descent under their carried
// founder alleles: the better of the two ways to pair them.
inline int shared_alleles(const std::uint16_t* c, int a, int b)
{
    // With a carrying (3, 5) and b carrying (5, 3), straight gives 0 and crossed gives 2, so they
    // share 2. With (3, 3) against (3, 5) each way gives 1, so an allele carried twice is not
    // matched twice to a single copy.
    int straight = (c[2 * a] == c[2 * b]) + (c[2 * a + 1] == c[2 * b + 1]);
    int crossed = (c[2 * a] == c[2 * b + 1]) + (c[2 * a + 1] == c[2 * b]);
    return std::max(straight, crossed);
}

// P0, P1, P2 of every pair of members from the posterior weights post (not
// normalised) into result's slot of position p.
void pair_probabilities(IbdWorker* w, const PedFamily& family, const double* post, std::size_t p,
                        FamilyIbd* result)
{
    const FamilyModel& model = w->model;
    std::uint32_t size = std::uint32_t{1} << model.bits;
    // Sums are kept by node and not by person, so MZ twins cost nothing extra; the highest node
    // number among the people sets how many nodes are needed.
    int members = 0;
    for (int node : model.node_of)
        members = std::max(members, node + 1);
    std::size_t node_pairs = pair_count(static_cast<std::size_t>(members));
    w->sums.assign(3 * node_pairs, 0.0);
    // Each pair's sums run over the vectors in order:
    //   S_k(a, b) = Σ_v post(v) [a and b share k alleles under v].
    for (std::uint32_t v = 0; v < size; v++) {
        double weight = post[v];
        // A vector of zero weight adds nothing, and skipping it also saves working out its carried
        // alleles when there is no table.
        if (weight == 0.0)
            continue;
        const std::uint16_t* carried = carried_of(w, v);
        // The count of shared alleles, 0, 1 or 2, is itself the offset into the pair's three sums,
        // so each vector adds its weight to exactly one of P0, P1 and P2.
        for (int b = 1; b < members; b++)
            for (int a = 0; a < b; a++)
                w->sums[3 * pair_index(static_cast<std::size_t>(a), static_cast<std::size_t>(b)) +
                        static_cast<std::size_t>(shared_alleles(carried, a, b))] += weight;
    }
    // Dividing by this total makes the three probabilities sum to 1, which is why callers may pass
    // weights on any scale.
    double total = sum_of(post, size);
    std::size_t n = family.people.size();
    std::size_t pairs = pair_count(n);
    double* out = result->p.data() + 3 * p * pairs;
    // q counts the pairs of people in the order family_pairs lists them, each person with
    // themselves included; the two loops must stay in step.
    std::size_t q = 0;
    for (std::size_t i = 0; i < n; i++) {
        for (std::size_t j = i; j < n; j++, q++) {
            int a = model.node_of[i];
            int b = model.node_of[j];
            // A person with themselves, or two MZ twins, share both alleles under every vector. No
            // sums were kept for a node paired with itself, so the answer is written directly.
            if (a == b) {
                out[3 * q] = 0.0;
                out[3 * q + 1] = 0.0;
                out[3 * q + 2] = 1.0;
                continue;
            }
            // The sums were stored with the smaller node first, while people i and j may have
            // their nodes in the other order.
            std::size_t slot = 3 * pair_index(static_cast<std::size_t>(std::min(a, b)), static_cast<std::size_t>(std::max(a, b)));
            for (std::size_t k = 0; k < 3; k++)
                out[3 * q + k] = w->sums[slot + k] / total;
        }
    }
}

}  // namespace

bool run_family(IbdWorker* w, const Pedigree& ped, int f, const ChromosomeMarkers& markers,
                const AlleleFrequencies& freq, const IbdOptions& options, const std::atomic<bool>* listing_only,
                FamilyIbd* result, std::vector<Inconsistency>* found)
{
    const PedFamily& family = ped.families[static_cast<std::size_t>(f)];
    int bits = 0;
    build_family_model(family, 31, &w->model, &bits);
    const FamilyModel& model = w->model;
    size_scratch(model, &w->scratch);
    std::uint32_t size = std::uint32_t{1} << model.bits;
    std::size_t count = markers.marker.size();
    // The worker still holds the sizes and values of its last family, so every buffer is set anew
    // for this one.
    w->carried.assign(2 * static_cast<std::size_t>(model.nodes), 0);
    for (std::vector<double>* x : {&w->e, &w->beta, &w->gamma, &w->left, &w->right})
        x->assign(size, 0.0);
    w->alpha.assign(count * size, 0.0);
    // The optional stores are weighed on top of what the family must have, the table first and
    // then the emissions. For 20 bits, 30 nodes and 100 markers the table takes 120 MiB and the
    // emissions 800 MiB, so a middling allowance keeps the table alone.
    double need = family_ibd_bytes(model.bits, count, markers.positions.size(), family.people.size());
    double table_bytes = 2.0 * model.nodes * static_cast<double>(size) * sizeof(std::uint16_t);
    double emission_bytes = static_cast<double>(count) * static_cast<double>(size) * sizeof(double);
    w->table.clear();
    if (need + table_bytes <= w->spare_bytes) {
        need += table_bytes;
        w->table.resize(2 * static_cast<std::size_t>(model.nodes) * size);
        for (std::uint32_t v = 0; v < size; v++)
            carried_alleles(model, v, w->table.data() + static_cast<std::size_t>(v) * 2 * static_cast<std::size_t>(model.nodes));
    }
    bool keep_emissions = need + emission_bytes <= w->spare_bytes;
    w->emissions.assign(keep_emissions ? count * size : 0, 0.0);
    bool standing = false;  // an inconsistency left in place

    // Genotypes by node; MZ twins must agree.
    w->typed.assign(count, {});
    for (std::size_t m = 0; m < count; m++) {
        std::size_t at = 2 * static_cast<std::size_t>(markers.marker[m]);
        std::vector<TypedNode>& typed = w->typed[m];
        std::vector<int> twins_apart;
        for (std::size_t i = 0; i < family.people.size(); i++) {
            const Person& p = family.people[i];
            if (p.alleles[at] == 0)
                continue;
            // The smaller allele goes first, so that 2/1 and 1/2 compare as the same genotype.
            TypedNode t{model.node_of[i], std::min(p.alleles[at], p.alleles[at + 1]),
                        std::max(p.alleles[at], p.alleles[at + 1])};
            auto same = std::find_if(typed.begin(), typed.end(), [&](const TypedNode& u) { return u.node == t.node; });
            // The first typed person of a node sets its genotype and a later twin is only compared
            // with it, so typed holds one entry for each node.
            if (same == typed.end())
                typed.push_back(t);
            else if (same->a != t.a || same->b != t.b)
                if (std::find(twins_apart.begin(), twins_apart.end(), t.node) == twins_apart.end())
                    twins_apart.push_back(t.node);
        }
        if (twins_apart.empty())
            continue;
        Inconsistency bad;
        bad.family = f;
        bad.marker = static_cast<int>(m);
        bad.twins = true;
        for (int node : twins_apart)
            typed_members(family, model, at, node, &bad.members);
        std::sort(bad.members.begin(), bad.members.end());
        found->push_back(bad);
        // An empty list makes the marker count as untyped in both passes. The forward pass goes on
        // even when the inconsistency stands, so that one run reports those of later markers too.
        typed.clear();
        standing = standing || !options.wipe_inconsistent;
    }

    // Forward, from a uniform prior over vectors:
    //   α_1 ∝ e_1,  α_m ∝ e_m ∘ T(θ_m) α_{m-1},
    // each scaled to sum 1, with T applied bit by bit.
    for (std::size_t m = 0; m < count; m++) {
        double* a = w->alpha.data() + m * size;
        // The fill with 1 is the uniform prior; the scaling at the end of the step turns it into 1
        // / size for each vector when the first marker is untyped.
        if (m == 0) {
            std::fill(a, a + size, 1.0);
        } else {
            // The previous marker's vector is copied into this marker's slot and carried across
            // the gap in place, leaving the earlier one intact for the backward pass.
            std::copy(a - size, a, a);
            transition(model, haldane_theta(markers.cm[m] - markers.cm[m - 1]), a);
        }
        std::vector<TypedNode>& typed = w->typed[m];
        if (!typed.empty()) {
            const double* fr = freq[m].data();
            emission(model, typed, fr, table_of(w), &w->scratch, w->e.data());
            if (keep_emissions)
                std::copy(w->e.begin(), w->e.end(), w->emissions.begin() + static_cast<std::ptrdiff_t>(m * size));
            // This is tested before the forward vector comes in, to tell genotypes impossible by
            // themselves from those ruled out only by earlier markers.
            bool possible = sum_of(w->e.data(), size) > 0.0;
            double s = 0.0;
            if (possible) {
                for (std::uint32_t v = 0; v < size; v++)
                    w->e[v] = a[v] * w->e[v];
                s = sum_of(w->e.data(), size);
            }
            // The product replaces the forward vector only when something is left of it. Otherwise
            // a keeps its value carried over from the marker before, as if nobody were typed here,
            // and its sum stays above zero for the scaling below.
            if (s > 0.0) {
                std::copy(w->e.begin(), w->e.end(), a);
            } else {
                // Impossible under every vector (or, with markers at one
                // position, under every vector the markers before allow):
                // the members whose genotype alone stands in the way, else
                // every typed member.
                Inconsistency bad;
                bad.family = f;
                bad.marker = static_cast<int>(m);
                std::size_t at = 2 * static_cast<std::size_t>(markers.marker[m]);
                // Each genotype is left out in turn, and its members are named if the rest become
                // possible. For a father 1/1 and a child 2/2 with no one else typed, leaving out
                // either one helps, so both are listed. When two separate conflicts exist no
                // single removal may help, and the list of all typed members below takes over.
                if (!possible) {
                    for (std::size_t t = 0; t < typed.size(); t++) {
                        std::vector<TypedNode> rest = typed;
                        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(t));
                        if (total_emission(w, rest, fr, size) > 0.0)
                            typed_members(family, model, at, typed[t].node, &bad.members);
                    }
                }
                if (bad.members.empty())
                    for (const TypedNode& t : typed)
                        typed_members(family, model, at, t.node, &bad.members);
                std::sort(bad.members.begin(), bad.members.end());
                found->push_back(bad);
                typed.clear();
                standing = standing || !options.wipe_inconsistent;
            }
        }
        // Without scaling at each marker the products would shrink towards zero along a long
        // chromosome. The scale itself does not matter later, since pair_probabilities divides by
        // the total.
        double s = sum_of(a, size);
        for (std::uint32_t v = 0; v < size; v++)
            a[v] = a[v] / s;
    }
    // This comes after the whole forward pass, so *found is complete for the family even when no
    // result is made. The pointer is null when a family is run by itself.
    if (standing || (listing_only != nullptr && listing_only->load()))
        return false;

    // Backward: β_M = 1, β_{m-1} ∝ T(θ_m)(e_m ∘ β_m); the posterior at marker
    // m is α_m ∘ β_m, and at a point x between markers m - 1 and m
    //   (T(θ(x - x_{m-1})) α_{m-1}) ∘ (T(θ(x_m - x)) (e_m ∘ β_m)).
    std::size_t positions = markers.positions.size();
    std::size_t n = family.people.size();
    result->family = f;
    result->p.assign(3 * positions * pair_count(n), 0.0);
    // Maps each marker to its output position; -1 stands for a marker at which no probabilities
    // are asked for.
    std::vector<long> marker_position(count, -1);
    for (std::size_t p = 0; p < positions; p++)
        if (markers.positions[p].marker >= 0)
            marker_position[static_cast<std::size_t>(markers.positions[p].marker)] = static_cast<long>(p);
    std::fill(w->beta.begin(), w->beta.end(), 1.0);
    // Positions are filled from the last to the first alongside the markers, which relies on their
    // being sorted along the chromosome.
    std::size_t next_position = positions;  // positions at or after marker m are done
    for (std::size_t m = count; m-- > 0;) {
        const double* a = w->alpha.data() + m * size;
        // Alpha already includes this marker's emission and beta does not, so their product counts
        // the genotypes here once.
        if (marker_position[m] >= 0) {
            for (std::uint32_t v = 0; v < size; v++)
                w->left[v] = a[v] * w->beta[v];
            pair_probabilities(w, family, w->left.data(), static_cast<std::size_t>(marker_position[m]), result);
            next_position = static_cast<std::size_t>(marker_position[m]);
        }
        if (m == 0)
            break;
        // The list must be the one the forward pass left: a marker wiped there is empty here and
        // gives no evidence, so gamma is then just beta.
        if (!w->typed[m].empty()) {
            if (keep_emissions)
                std::copy(w->emissions.begin() + static_cast<std::ptrdiff_t>(m * size),
                          w->emissions.begin() + static_cast<std::ptrdiff_t>((m + 1) * size), w->e.begin());
            else
                emission(model, w->typed[m], freq[m].data(), table_of(w), &w->scratch, w->e.data());
            // Gamma holds the evidence from marker m onwards, still placed at m. Every point in
            // the gap and the step to m - 1 start from it, so it must not be changed in place.
            for (std::uint32_t v = 0; v < size; v++)
                w->gamma[v] = w->e[v] * w->beta[v];
        } else {
            std::copy(w->beta.begin(), w->beta.end(), w->gamma.begin());
        }
        const double* before = a - size;
        // Takes the points whose right-hand marker is m, last one first. With markers at 10 and 14
        // cM and a point at 11, the forward vector is moved 1 cM to the right and gamma 3 cM to
        // the left before they are multiplied.
        while (next_position > 0 && markers.positions[next_position - 1].right == static_cast<int>(m)) {
            std::size_t p = --next_position;
            double x = markers.positions[p].cm;
            std::copy(before, before + size, w->left.begin());
            transition(model, haldane_theta(x - markers.cm[m - 1]), w->left.data());
            std::copy(w->gamma.begin(), w->gamma.end(), w->right.begin());
            transition(model, haldane_theta(markers.cm[m] - x), w->right.data());
            for (std::uint32_t v = 0; v < size; v++)
                w->left[v] = w->left[v] * w->right[v];
            pair_probabilities(w, family, w->left.data(), p, result);
        }
        // Beta now moves on to marker m - 1, across the whole gap and not by way of the points in
        // it, so asking for more points does not alter the values at markers.
        std::copy(w->gamma.begin(), w->gamma.end(), w->beta.begin());
        transition(model, haldane_theta(markers.cm[m] - markers.cm[m - 1]), w->beta.data());
        // Scaling guards against underflow, as in the forward pass.
        double s = sum_of(w->beta.data(), size);
        if (s > 0.0)
            for (std::uint32_t v = 0; v < size; v++)
                w->beta[v] = w->beta[v] / s;
    }
    return true;
}
