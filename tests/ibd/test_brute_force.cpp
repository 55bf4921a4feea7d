// The IBD engine against a brute-force enumeration that shares none of its
// shortcuts: every inheritance vector of every meiosis (no founder bit
// fixed), every labelling of the founder alleles checked against every
// typed member, and dense transition matrices along the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ibd/ibd_engine.h"
#include "ibd/ibd_fixture.h"

namespace {

// Largest absolute difference allowed in a single probability. Both sides work in doubles but sum
// in different orders, so exact equality cannot be asked for.
constexpr double kTolerance = 1e-12;

// A family as indices into its people, with the meioses numbered. father and mother are negative
// for founders, founder_number is -1 for non-founders, and bit is -1 for founders and for a twin
// who shares another person's meioses.
struct Enumeration {
    int n = 0;
    std::vector<int> father, mother, rep;  // rep: the person whose meioses a twin shares
    std::vector<int> bit;                  // person i's paternal meiosis at bit[i], maternal at bit[i] + 1
    int bits = 0;
    int founders = 0;
    std::vector<int> founder_number;
};

// Walks the people once, giving founders consecutive numbers and two bits to each non-founder who
// is his own rep. For fa, mo, s1, s2 that is founders 0 and 1, bit[s1] = 0, bit[s2] = 2 and bits =
// 4. With twins t1, t2 and a sib s, the second twin takes no bits, so the total is 4 rather than
// 6.
Enumeration enumeration_of(const PedFamily& family)
{
    Enumeration en;
    en.n = static_cast<int>(family.people.size());
    for (int i = 0; i < en.n; i++) {
        const Person& p = family.people[i];
        en.father.push_back(p.father);
        en.mother.push_back(p.mother);
        en.rep.push_back(p.twin >= 0 ? p.twin : i);
        // The father alone decides who is a founder, so a person with a father must have a mother
        // as well: carried() indexes through both.
        bool founder = p.father < 0;
        en.founder_number.push_back(founder ? en.founders++ : -1);
        en.bit.push_back(!founder && en.rep[i] == i ? en.bits : -1);
        // Must test the same condition as the line above, or bits would count meioses that no
        // person's bit points to and the enumeration would grow for nothing.
        if (!founder && en.rep[i] == i)
            en.bits += 2;
    }
    return en;
}

// Founder alleles each person carries; the fixtures list parents first.
std::vector<int> carried(const Enumeration& en, unsigned v)
{
    // Slot 2 * i is person i's paternal allele and 2 * i + 1 the maternal one; the values number
    // the founder alleles, 2 * f and 2 * f + 1 for founder f. Parents must precede children,
    // because a child copies slots already filled.
    std::vector<int> c(2 * static_cast<std::size_t>(en.n));
    for (int i = 0; i < en.n; i++) {
        int r = en.rep[i];
        if (en.founder_number[r] >= 0) {
            c[2 * i] = 2 * en.founder_number[r];
            c[2 * i + 1] = 2 * en.founder_number[r] + 1;
        } else {
            // A clear bit copies the parent's paternal slot, a set bit the maternal one. In the
            // sib pair, v = 4 sets bit 2 alone: s1 gets alleles 0 and 2, while s2 gets 1 and 2, so
            // the two share the mother's allele 2. Reading the bits of r makes MZ twins carry
            // identical alleles.
            c[2 * i] = c[2 * en.father[r] + static_cast<int>((v >> en.bit[r]) & 1u)];
            c[2 * i + 1] = c[2 * en.mother[r] + static_cast<int>((v >> (en.bit[r] + 1)) & 1u)];
        }
    }
    return c;
}

// P(genotypes at marker | v) by every labelling of the founder alleles.
double brute_emission(const Enumeration& en, const PedFamily& family, int ped_marker, const std::vector<double>& freq,
                      unsigned v)
{
    std::vector<int> c = carried(en, v);
    int alleles = 2 * en.founders;
    int k = static_cast<int>(freq.size());
    // label[a] is the allele type given to founder allele a, counted from 0, while genotypes count
    // from 1 and use 0 for missing; hence the + 1 in the comparison.
    std::vector<int> label(static_cast<std::size_t>(alleles), 0);
    double total = 0.0;
    for (;;) {
        bool fits = true;
        for (int i = 0; i < en.n && fits; i++) {
            int g0 = family.people[i].alleles[2 * ped_marker];
            int g1 = family.people[i].alleles[2 * ped_marker + 1];
            // An untyped person rules out no labelling. The first allele alone is looked at, so a
            // genotype is taken to be missing as a whole.
            if (g0 == 0)
                continue;
            int l0 = label[c[2 * i]] + 1;
            int l1 = label[c[2 * i + 1]] + 1;
            // Genotypes are unordered, so either assignment of the two labels to the paternal and
            // maternal slots fits. Adding the two cases instead would count homozygotes twice.
            fits = (l0 == g0 && l1 == g1) || (l0 == g1 && l1 == g0);
        }
        if (fits) {
            // Founder alleles are independent draws from freq, so a labelling's probability is the
            // product over all of them, including those no typed person carries. Summed over their
            // labels, the uncarried ones contribute a factor of 1.
            double product = 1.0;
            for (int a = 0; a < alleles; a++)
                product *= freq[label[a]];
            total += product;
        }
        // Counts through the labellings like an odometer whose first wheel is label[0]. With k =
        // 3, {2, 2, 0, 0} becomes {0, 0, 1, 0}. When the carry runs off the end, all k to the
        // power of alleles labellings have been seen.
        int a = 0;
        while (a < alleles && ++label[a] == k)
            label[a++] = 0;
        if (a == alleles)
            break;
    }
    return k == 0 ? 1.0 : total;
}

// P0, P1, P2 of every pair at every reported position, by forward-backward
// with dense matrices over the chain of every marker and grid point.
std::vector<double> brute_ibd(const Fixture& fx)
{
    const PedFamily& family = fx.ped.families.at(0);
    Enumeration en = enumeration_of(family);
    // One state per inheritance vector. The chain below costs size squared per step, which is why
    // the pedigrees here stay small: eight bits already give 256 vectors and 65536 transitions.
    unsigned size = 1u << en.bits;
    struct Node {
        double cm;
        int marker;    // -1 for a grid point
        int position;  // reported position, or -1
    };
    // Markers go in first and in order, so that chain[m] is marker m while the reported positions
    // are attached. Sorting has to wait until that is done.
    std::vector<Node> chain;
    for (std::size_t m = 0; m < fx.markers.marker.size(); m++)
        chain.push_back({fx.markers.cm[m], static_cast<int>(m), -1});
    for (std::size_t p = 0; p < fx.markers.positions.size(); p++) {
        const IbdPosition& pos = fx.markers.positions[p];
        if (pos.marker >= 0)
            chain[static_cast<std::size_t>(pos.marker)].position = static_cast<int>(p);
        else
            chain.push_back({pos.cm, -1, static_cast<int>(p)});
    }
    // Stable, so markers at the same cM keep their order. Between them the recombination fraction
    // is 0 and the transition is the identity, which lets both emissions bear on the same vector.
    std::stable_sort(chain.begin(), chain.end(), [](const Node& a, const Node& b) { return a.cm < b.cm; });
    std::size_t t_count = chain.size();
    // Grid points keep an emission of 1 for every vector, since they carry no data and merely pass
    // on what the markers say.
    std::vector<std::vector<double>> e(t_count, std::vector<double>(size, 1.0));
    for (std::size_t t = 0; t < t_count; t++)
        if (chain[t].marker >= 0)
            for (unsigned v = 0; v < size; v++)
                e[t][v] = brute_emission(en, family, fx.markers.marker[static_cast<std::size_t>(chain[t].marker)],
                                         fx.freq[static_cast<std::size_t>(chain[t].marker)], v);
    // Meioses recombine independently: each bit that differs between v and w gives theta, each
    // equal one 1 - theta. With four bits and one of them different, the product is theta * (1 -
    // theta)^3.
    auto transition = [&](double theta, unsigned v, unsigned w) {
        double p = 1.0;
        for (int b = 0; b < en.bits; b++)
            p *= ((v ^ w) >> b & 1u) ? theta : 1.0 - theta;
        return p;
    };
    std::vector<std::vector<double>> alpha(t_count, std::vector<double>(size)), beta = alpha;
    // All vectors are equally likely before any data, so the prior is 1 / size. From here
    // alpha[t][v] is the joint probability of the data up to node t and of vector v there.
    for (unsigned v = 0; v < size; v++)
        alpha[0][v] = e[0][v] / size;
    for (std::size_t t = 1; t < t_count; t++) {
        double theta = haldane_theta(chain[t].cm - chain[t - 1].cm);
        for (unsigned w = 0; w < size; w++) {
            double s = 0.0;
            for (unsigned v = 0; v < size; v++)
                s += alpha[t - 1][v] * transition(theta, v, w);
            alpha[t][w] = s * e[t][w];
        }
    }
    std::fill(beta[t_count - 1].begin(), beta[t_count - 1].end(), 1.0);
    // beta[t][v] is the probability of the data after node t given v. The decrement inside the
    // condition makes t run from t_count - 2 down to 0 without the unsigned index passing below
    // zero; a chain of one node skips the loop.
    for (std::size_t t = t_count - 1; t-- > 0;) {
        double theta = haldane_theta(chain[t + 1].cm - chain[t].cm);
        for (unsigned v = 0; v < size; v++) {
            double s = 0.0;
            for (unsigned w = 0; w < size; w++)
                s += transition(theta, v, w) * e[t + 1][w] * beta[t + 1][w];
            beta[t][v] = s;
        }
    }
    std::size_t pairs = static_cast<std::size_t>(en.n * (en.n + 1) / 2);
    std::vector<double> out(3 * pairs * fx.markers.positions.size(), 0.0);
    for (std::size_t t = 0; t < t_count; t++) {
        if (chain[t].position < 0)
            continue;
        double total = 0.0;
        std::vector<double> sums(3 * pairs, 0.0);
        for (unsigned v = 0; v < size; v++) {
            // Joint probability of all the data and of v at this node. Neither pass rescales, so
            // total is the likelihood of the whole family, and dividing by it gives the posterior.
            double w = alpha[t][v] * beta[t][v];
            total += w;
            std::vector<int> c = carried(en, v);
            std::size_t q = 0;
            for (int i = 0; i < en.n; i++) {
                for (int j = i; j < en.n; j++, q++) {
                    // Alleles shared under the two ways of pairing the slots; the better pairing
                    // is the IBD count. Adding them would go wrong for inbred members: {0, 0}
                    // against {0, 2} has straight = 1 and crossed = 1, yet shares one allele, not
                    // two.
                    int straight = (c[2 * i] == c[2 * j]) + (c[2 * i + 1] == c[2 * j + 1]);
                    int crossed = (c[2 * i] == c[2 * j + 1]) + (c[2 * i + 1] == c[2 * j]);
                    sums[3 * q + static_cast<std::size_t>(std::max(straight, crossed))] += w;
                }
            }
        }
        for (std::size_t k = 0; k < 3 * pairs; k++)
            out[3 * pairs * static_cast<std::size_t>(chain[t].position) + k] = sums[k] / total;
    }
    return out;
}

struct BruteCase {
    const char* name;
    std::vector<FixtureMember> members;
    std::vector<std::string> untyped;
};

std::vector<BruteCase> brute_cases()
{
    auto m = [](const char* id, const char* f = "0", const char* mo = "0", const char* z = "0") {
        FixtureMember p;
        p.id = id;
        p.father = f;
        p.mother = mo;
        p.zygosity = z;
        return p;
    };
    std::vector<FixtureMember> sibs = {m("fa"), m("mo"), m("s1", "fa", "mo"), m("s2", "fa", "mo")};
    // Between them these cover typed and untyped founders, a parent with two partners, untyped
    // people in the middle of a pedigree, shared twin meioses and an inbred child. The three
    // generations are the largest, with 8 bits and 3^6 = 729 labellings at three allele types.
    return {
        {"sib pair, parents typed", sibs, {}},
        {"sib pair, parents untyped", sibs, {"fa", "mo"}},
        {"trio", {m("fa"), m("mo"), m("c", "fa", "mo")}, {}},
        {"trio, father untyped", {m("fa"), m("mo"), m("c", "fa", "mo")}, {"fa"}},
        {"half-sibs", {m("fa"), m("m1"), m("m2"), m("h1", "fa", "m1"), m("h2", "fa", "m2")}, {"fa"}},
        {"three generations, middle untyped",
         {m("g1"), m("g2"), m("p1", "g1", "g2"), m("p2", "g1", "g2"), m("sp"), m("c1", "p1", "sp"),
          m("c2", "p1", "sp")},
         {"p1", "p2", "sp"}},
        {"MZ twins and a sib",
         {m("fa"), m("mo"), m("t1", "fa", "mo", "1"), m("t2", "fa", "mo", "1"), m("s", "fa", "mo")},
         {"fa", "t1"}},
        {"child of sibs",
         {m("fa"), m("mo"), m("a", "fa", "mo"), m("b", "fa", "mo"), m("k", "a", "b")},
         {"fa", "mo"}},
    };
}

TEST(IbdBruteForce, EngineMatchesFullEnumeration)
{
    const std::vector<double> freq = {0.5, 0.3, 0.2};
    struct MapCase {
        std::vector<double> cm;
        double grid;
    };
    // Includes markers at the same place, neighbours 1 cM apart and wide gaps, with and without
    // grid points between them.
    const MapCase maps[] = {
        {{10.0}, 0.0},
        {{0.0, 0.0}, 0.0},
        {{0.0, 1.0}, 0.25},
        {{0.0, 30.0}, 10.0},
        {{5.0, 5.0, 6.0}, 0.5},
        {{0.0, 1.0, 2.0}, 0.5},
        {{0.0, 30.0, 60.0}, 7.5},
    };
    unsigned seed = 1;
    for (const BruteCase& c : brute_cases()) {
        for (const MapCase& map : maps) {
            std::vector<FixtureMember> members = c.members;
            // Works on a copy, as the genotypes are written into the members. The seed moves on at
            // each of the 8 * 7 runs, so each has its own data yet the whole test is repeatable.
            draw_genotypes(&members, map.cm.size(), freq, c.untyped, seed++);
            Fixture fx;
            build_fixture(members, map.cm, map.grid, freq, &fx);
            FamilyIbd got;
            std::vector<Inconsistency> found;
            ASSERT_TRUE(family_ibd(fx.ped, 0, fx.markers, fx.freq, IbdOptions(), &got, &found)) << c.name;
            // Uses fx.freq, the frequencies the engine was given, rather than freq: the fixture
            // may have renormalised them over fewer alleles.
            std::vector<double> want = brute_ibd(fx);
            ASSERT_EQ(got.p.size(), want.size()) << c.name;
            double worst = 0.0;
            for (std::size_t k = 0; k < want.size(); k++)
                worst = std::max(worst, std::fabs(got.p[k] - want[k]));
            EXPECT_LE(worst, kTolerance) << c.name << ", " << map.cm.size() << " markers " << map.cm.back() << " cM";
        }
    }
}

}  // namespace
