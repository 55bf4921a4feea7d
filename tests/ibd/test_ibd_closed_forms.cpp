// The IBD engine where the answer is known in closed form: the prior of each
// relationship without genotypes or far from every marker, 0/1 sharing at
// fully informative markers; and genotypes no inheritance allows, found,
// listed and wiped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ibd/ibd_engine.h"
#include "ibd/ibd_fixture.h"
#include "ibd/ibd_table_text.h"
#include "support/process.h"

namespace {

// For answers known exactly, where rounding is the only difference expected.
constexpr double kExact = 1e-12;
// At 500 cM each meiosis keeps a correlation of exp(-10) with the markers.
constexpr double kFarFromMarkers = 1e-3;

// A fixture member in one expression. Left at their defaults, the parents make a founder, the
// zygosity no twin, and the empty genotypes an untyped person.
FixtureMember member(const char* id, const char* f = "0", const char* mo = "0", const char* z = "0",
                     std::vector<std::string> genotypes = {})
{
    FixtureMember p;
    p.id = id;
    p.father = f;
    p.mother = mo;
    p.zygosity = z;
    p.genotypes = std::move(genotypes);
    return p;
}

// P0, P1, P2 of members a and b at position p.
std::vector<double> pair_at(const Fixture& fx, const FamilyIbd& r, const std::string& a, const std::string& b,
                            std::size_t p)
{
    // Reads FamilyIbd::p, laid out by position, then pair in the order of family_pairs(), then P0,
    // P1, P2. With 12 people there are 78 pairs, so pair 5 at position 2 starts at 3 * (2 * 78 +
    // 5) = 483.
    const PedFamily& family = fx.ped.families.at(0);
    std::vector<std::pair<int, int>> pairs = family_pairs(static_cast<int>(family.people.size()));
    int ia = family.index.at(a), ib = family.index.at(b);
    // The search looks for the lower index first, so swapping lets callers name the two members in
    // either order.
    if (ia > ib)
        std::swap(ia, ib);
    for (std::size_t q = 0; q < pairs.size(); q++)
        if (pairs[q].first == ia && pairs[q].second == ib)
            return {r.p[3 * (p * pairs.size() + q)], r.p[3 * (p * pairs.size() + q) + 1],
                    r.p[3 * (p * pairs.size() + q) + 2]};
    // A non-fatal failure, because the ASSERT macros cannot be used in a function that returns a
    // value. Zeros are returned so that the caller can go on.
    ADD_FAILURE() << "no pair " << a << " " << b;
    return {0.0, 0.0, 0.0};
}

// Checks the three probabilities separately and without stopping, so one run shows the whole
// triple for a pair; both vectors must hold at least three values.
void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                 const std::string& what)
{
    for (std::size_t k = 0; k < 3; k++)
        EXPECT_NEAR(got[k], want[k], tolerance) << what << ", P" << k;
}

// Two families of relatives: first cousins through sibs a and b, a child c
// and its half-sib h, MZ twins t1 and t2.
std::vector<FixtureMember> relatives()
{
    // Parents come before their children. Besides c, the twins are also children of a and sa, so c
    // is their full sib, while h shares a alone with them and d descends from a's sib b.
    return {member("g1"), member("g2"), member("a", "g1", "g2"), member("b", "g1", "g2"), member("sa"),
            member("sb"), member("c", "a", "sa"), member("d", "b", "sb"), member("s2"), member("h", "a", "s2"),
            member("t1", "a", "sa", "1"), member("t2", "a", "sa", "1")};
}

// Expected P0, P1, P2 for a pair, from the pedigree alone.
struct PriorCase {
    const char* a;
    const char* b;
    std::vector<double> p;
};

// Worked out from Mendel's rules. Half-sibs c and h each receive one of a's two alleles, the same
// one half the time. For cousins c and d, an allele drawn from a and one drawn from b are
// identical by descent with probability 1/4, and the parents who married in add nothing.
const PriorCase kPriors[] = {
    {"a", "b", {0.25, 0.5, 0.25}},   // full sibs
    {"c", "h", {0.5, 0.5, 0.0}},     // half-sibs
    {"a", "c", {0.0, 1.0, 0.0}},     // parent and child
    {"t1", "t2", {0.0, 0.0, 1.0}},   // MZ twins
    {"c", "t1", {0.25, 0.5, 0.25}},  // a sib of the twins
    {"g1", "c", {0.5, 0.5, 0.0}},    // grandparent
    {"c", "d", {0.75, 0.25, 0.0}},   // first cousins
    {"g1", "g2", {1.0, 0.0, 0.0}},   // founders
    {"c", "c", {0.0, 0.0, 1.0}},     // self
};

TEST(IbdClosedForm, WithoutGenotypesEveryPositionHasThePrior)
{
    std::vector<FixtureMember> people = relatives();
    Fixture fx;
    // Two markers 20 cM apart and a 5 cM grid give positions at 0, 5, 10, 15 and 20. No member has
    // genotypes, so each inheritance vector stays equally likely at all five.
    build_fixture(people, {0.0, 20.0}, 5.0, {}, &fx);
    ASSERT_EQ(fx.markers.positions.size(), 5u);
    FamilyIbd r;
    std::vector<Inconsistency> found;
    ASSERT_TRUE(family_ibd(fx.ped, 0, fx.markers, fx.freq, IbdOptions(), &r, &found));
    for (std::size_t p = 0; p < fx.markers.positions.size(); p++)
        for (const PriorCase& c : kPriors)
            expect_near(pair_at(fx, r, c.a, c.b, p), c.p, kExact, std::string(c.a) + " " + c.b);
}

TEST(IbdClosedForm, FarFromEveryMarkerThePriorReturns)
{
    std::vector<FixtureMember> people = relatives();
    draw_genotypes(&people, 2, {0.4, 0.3, 0.2, 0.1}, {}, 7);
    Fixture fx;
    // The middle position lies 500 cM from both markers. Its place in the list is checked before
    // position 1 is compared, since a different grid layout would silently test a marker instead.
    build_fixture(people, {0.0, 1000.0}, 500.0, {}, &fx);
    ASSERT_EQ(fx.markers.positions.size(), 3u);
    ASSERT_EQ(fx.markers.positions[1].cm, 500.0);
    FamilyIbd r;
    std::vector<Inconsistency> found;
    ASSERT_TRUE(family_ibd(fx.ped, 0, fx.markers, fx.freq, IbdOptions(), &r, &found));
    for (const PriorCase& c : kPriors)
        expect_near(pair_at(fx, r, c.a, c.b, 1), c.p, kFarFromMarkers, std::string(c.a) + " " + c.b);
}

TEST(IbdClosedForm, FullyInformativeMarkersGiveZeroOrOne)
{
    // Parents 1 2 and 3 4: each child's genotype names both its meioses.
    std::vector<FixtureMember> people = {
        member("fa", "0", "0", "0", {"1", "2", "1", "2"}), member("mo", "0", "0", "0", {"3", "4", "3", "4"}),
        member("s1", "fa", "mo", "0", {"1", "3", "1", "3"}), member("s2", "fa", "mo", "0", {"1", "4", "2", "4"}),
        member("s3", "fa", "mo", "0", {"1", "3", "2", "4"})};
    Fixture fx;
    build_fixture(people, {0.0, 10.0}, 0.0, {}, &fx);
    FamilyIbd r;
    std::vector<Inconsistency> found;
    ASSERT_TRUE(family_ibd(fx.ped, 0, fx.markers, fx.freq, IbdOptions(), &r, &found));
    // At the first marker s1 is 1 3 and s2 is 1 4, so they share the father's 1 and differ in the
    // mother's allele, while s3 matches s1 in both.
    expect_near(pair_at(fx, r, "s1", "s2", 0), {0.0, 1.0, 0.0}, kExact, "s1 s2 at 0 cM");
    expect_near(pair_at(fx, r, "s1", "s3", 0), {0.0, 0.0, 1.0}, kExact, "s1 s3 at 0 cM");
    // At the second marker s2 and s3 are both 2 4 against 1 3 for s1, so the same sibs go from
    // sharing one allele to none, or to two. A mix-up of markers or positions would show here.
    expect_near(pair_at(fx, r, "s1", "s2", 1), {1.0, 0.0, 0.0}, kExact, "s1 s2 at 10 cM");
    expect_near(pair_at(fx, r, "s2", "s3", 1), {0.0, 0.0, 1.0}, kExact, "s2 s3 at 10 cM");
}

// A family with one impossible marker and the report expected for it. members is in pedigree
// order, as the ids are compared as a list.
struct InconsistencyCase {
    const char* name;
    std::vector<FixtureMember> people;
    std::vector<std::string> members;  // listed at the second marker
    bool twins;
};

std::vector<InconsistencyCase> inconsistency_cases()
{
    // The first marker is sound; the second holds the fault.
    return {
        {"a child allele in neither parent",
         {member("fa", "0", "0", "0", {"1", "2", "1", "1"}), member("mo", "0", "0", "0", {"1", "2", "2", "2"}),
          member("c", "fa", "mo", "0", {"1", "1", "3", "3"})},
         {"c"},
         false},
        {"MZ twins that differ",
         {member("fa"), member("mo"), member("t1", "fa", "mo", "4", {"1", "2", "1", "2"}),
          member("t2", "fa", "mo", "4", {"1", "2", "1", "3"})},
         {"t1", "t2"},
         true},
        {"three alleles beside homozygous parents",
         {member("fa", "0", "0", "0", {"1", "2", "1", "1"}), member("mo", "0", "0", "0", {"1", "2", "2", "2"}),
          member("s1", "fa", "mo", "0", {"1", "2", "1", "2"}), member("s2", "fa", "mo", "0", {"1", "1", "1", "3"})},
         {"mo", "s2"},
         false},
    };
}

TEST(IbdInconsistency, EachKindIsListedWithItsMembers)
{
    for (const InconsistencyCase& c : inconsistency_cases()) {
        Fixture fx;
        build_fixture(c.people, {0.0, 5.0}, 0.0, {}, &fx);
        FamilyIbd r;
        std::vector<Inconsistency> found;
        // Without wiping, an inconsistency makes the call return false, but found is filled all
        // the same.
        EXPECT_FALSE(family_ibd(fx.ped, 0, fx.markers, fx.freq, IbdOptions(), &r, &found)) << c.name;
        ASSERT_EQ(found.size(), 1u) << c.name;
        // Markers count from 0, so 1 is the second marker. Exactly one entry also means the sound
        // first marker is not reported.
        EXPECT_EQ(found[0].marker, 1) << c.name;
        EXPECT_EQ(found[0].twins, c.twins) << c.name;
        std::vector<std::string> ids;
        // The report holds indices into the family's people, turned into ids here to compare with
        // the case.
        for (int i : found[0].members)
            ids.push_back(fx.ped.families[0].people[i].id);
        EXPECT_EQ(ids, c.members) << c.name;
    }
}

TEST(IbdInconsistency, WipingIsTheFamilyUntypedAtThatMarker)
{
    for (const InconsistencyCase& c : inconsistency_cases()) {
        Fixture fx;
        // The 2.5 cM grid puts a position between the markers, where the effect of the wiped
        // marker on its surroundings is compared too.
        build_fixture(c.people, {0.0, 5.0}, 2.5, {}, &fx);
        IbdOptions wipe;
        wipe.wipe_inconsistent = true;
        FamilyIbd wiped;
        std::vector<Inconsistency> found;
        ASSERT_TRUE(family_ibd(fx.ped, 0, fx.markers, fx.freq, wipe, &wiped, &found)) << c.name;
        // Wiping lets the run succeed but does not hide the problem: the inconsistency is still
        // listed.
        EXPECT_EQ(found.size(), 1u) << c.name;

        std::vector<FixtureMember> untyped = c.people;
        // Builds the reference by hand: entries 2 and 3 are the second marker's labels. Members
        // without genotypes, such as the twins' parents, have no such entries and are passed over.
        for (FixtureMember& p : untyped)
            if (p.genotypes.size() == 4)
                p.genotypes[2] = p.genotypes[3] = "0";
        Fixture plain;
        build_fixture(untyped, {0.0, 5.0}, 2.5, {}, &plain);
        // The same frequencies, which the wiped alleles still count towards.
        FamilyIbd want;
        found.clear();
        // Takes fx.freq instead of plain.freq, which was counted without the wiped alleles. The
        // results must then agree to the last bit, so the comparison has no tolerance.
        ASSERT_TRUE(family_ibd(plain.ped, 0, plain.markers, fx.freq, IbdOptions(), &want, &found)) << c.name;
        EXPECT_EQ(wiped.p, want.p) << c.name;
    }
}

}  // namespace

namespace {

// The table's numbers are those printf's %.3f and %.6f write, on values
// near every rounding boundary as well as at random.
TEST(IbdTableText, RowsAsPrintfWritesThem)
{
    std::vector<FixtureMember> people = {member("a"), member("b", "a")};
    Fixture fx;
    // The positions test the three decimals of the cM column. 1.0625 is held exactly in binary and
    // lies midway between 1.062 and 1.063, whereas 0.0005 and 33.3335 are not exact and fall to
    // one side.
    build_fixture(people, {0.0, 0.0005, 1.0625, 33.3335}, 0.0, {}, &fx);
    FamilyIbd r;
    // The result is filled by hand, without running the engine, since only the formatting is under
    // test; the triples need not sum to 1. Two people make three pairs, and four positions make
    // twelve rows.
    r.family = 0;
    std::size_t pairs = 3;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t k = 0; k < 3 * pairs * fx.markers.positions.size(); k++)
        r.p.push_back(k % 4 == 0 ? std::nextafter(0.0000005 * static_cast<double>(k), 1.0) : unit(random));
    std::string got;
    append_family_rows(fx.ped, fx.markers, r, &got);
    std::string want;
    // Same pair order as the table: each person with himself first, then with those after him.
    const char* ids[3][2] = {{"a", "a"}, {"a", "b"}, {"b", "b"}};
    char line[256];
    for (std::size_t p = 0; p < fx.markers.positions.size(); p++) {
        for (std::size_t q = 0; q < pairs; q++) {
            const double* x = r.p.data() + 3 * (p * pairs + q);
            std::snprintf(line, sizeof line, "f %s %s %.3f %.6f %.6f %.6f\n", ids[q][0], ids[q][1],
                          fx.markers.positions[p].cm, x[0], x[1], x[2]);
            want += line;
        }
    }
    EXPECT_EQ(got, want);
}

}  // namespace

namespace {

TEST(IbdFrequencies, FileGivesAllelesByNumberOrLabelNormalised)
{
    // Labels in order of appearance: m1 "2", "1", "3"; m2 "A", "T".
    std::vector<FixtureMember> people = {member("a", "0", "0", "0", {"2", "1", "A", "T"}),
                                         member("b", "0", "0", "0", {"3", "3", "A", "A"})};
    Fixture fx;
    build_fixture(people, {0.0, 1.0}, 0.0, {}, &fx);
    // Counted over all four alleles. m1 has one "2", one "1" and two "3"; m2 has three "A" and one
    // "T". Values follow the order in which labels appear, not their sorted order.
    EXPECT_EQ(fx.freq[0], (std::vector<double>{0.25, 0.25, 0.5}));
    EXPECT_EQ(fx.freq[1], (std::vector<double>{0.75, 0.25}));

    TempDir dir;
    // Gives the markers in another order than the map, an allele "G" and a fourth allele of m1
    // that the data do not hold, and a marker that is not in the data at all.
    write_file(dir.file("f.txt"), "M m2\nA T 3\nA G 4\nA A 1\n\nM m1\nF 0.2 0.2 0.4 0.2\nM other\nF 1\n");
    AlleleFrequencies freq;
    std::string error;
    ASSERT_TRUE(read_frequency_file(dir.file("f.txt"), fx.ped, fx.markers, &freq, error)) << error;
    // Normalised over what the file gives, not over the alleles in the data. For m2 the weights 3,
    // 4 and 1 add up to 8, so A is 1/8 and T 3/8, and the half belonging to G is simply not there.
    EXPECT_EQ(freq[0], (std::vector<double>{0.2, 0.2, 0.4}));
    EXPECT_EQ(freq[1], (std::vector<double>{0.125, 0.375}));

    // Adds two children of a and b who carry three more T alleles. Counting everyone would give
    // four A and four T, thus 0.5 each; the founders alone still give 0.75 and 0.25.
    std::vector<FixtureMember> founders_only = people;
    founders_only.push_back(member("c", "a", "b", "0", {"2", "3", "T", "A"}));
    founders_only.push_back(member("d", "a", "b", "0", {"1", "3", "T", "T"}));
    Fixture fy;
    build_fixture(founders_only, {0.0, 1.0}, 0.0, {}, &fy);
    ASSERT_TRUE(count_frequencies(fy.ped, fy.markers, true, &freq, error)) << error;
    EXPECT_EQ(freq[1], (std::vector<double>{0.75, 0.25})) << "the children's T alleles are not counted";
}

}  // namespace
