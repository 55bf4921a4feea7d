// Gene dropping along the simulated inheritance, and the pedigree files.
//
// The scan files come from each sib's choice of parental chromosome at the
// points of the inheritance walk (the grid and the locus). A marker between
// two points takes its choice from the same Markov chain, conditioned on the
// choice at the nearest known point on its left (a point of the walk or the
// marker before) and at the next point of the walk on its right: with
// θ1 = θ(x − a) and θ2 = θ(b − x) for the marker at x between a and b,
//   P(same choice as at a) = (1 − θ1)(1 − θ2) / [(1 − θ1)(1 − θ2) + θ1 θ2]
//                            when the choices at a and b agree,
//                          = (1 − θ1) θ2 / [(1 − θ1) θ2 + θ1 (1 − θ2)]
//                            when they differ,
// which under Haldane's map (no interference) is exactly the chain given
// both ends; past the last point it is 1 − θ1. So the genotypes and the IBD
// of the scan files come from one inheritance.
#include "simulation/genotypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "simulation/kit_random.h"

namespace {

// The genotype stream's seed: another start of the generator than the one
// of the data set's other draws, for every seed.
long genotype_seed(long seed)
{
    return -(kMaxScanSeed + 1 - seed);
}

int draw_allele(int alleles, long* seed)
{
    return 1 + std::min(alleles - 1, static_cast<int>(ran2(seed) * alleles));
}

// A sib's choice from one parent at every marker, given its choices at the
// points of the walk (see the top of the file).
void choices_at_markers(const std::vector<double>& walk, const std::vector<unsigned char>& at_walk,
                        const std::vector<double>& markers, long* seed, std::vector<unsigned char>* at_markers)
{
    at_markers->assign(markers.size(), 0);
    std::size_t next = 0;  // first point of the walk not yet passed
    bool have_left = false;
    double left_cm = 0.0;
    int left = 0;
    for (std::size_t m = 0; m < markers.size(); m++) {
        double x = markers[m];
        while (next < walk.size() && walk[next] <= x) {
            left_cm = walk[next];
            left = at_walk[next];
            have_left = true;
            next++;
        }
        if (have_left && left_cm == x) {
            (*at_markers)[m] = static_cast<unsigned char>(left);
            continue;
        }
        double p_same = 0.0;
        if (!have_left) {
            // Before the first point: the chain runs back from it.
            left = at_walk[next];
            p_same = 1.0 - haldane_theta(walk[next] - x);
        } else if (next < walk.size()) {
            double t1 = haldane_theta(x - left_cm);
            double t2 = haldane_theta(walk[next] - x);
            if (at_walk[next] == left)
                p_same = (1.0 - t1) * (1.0 - t2) / ((1.0 - t1) * (1.0 - t2) + t1 * t2);
            else
                p_same = (1.0 - t1) * t2 / ((1.0 - t1) * t2 + t1 * (1.0 - t2));
        } else {
            p_same = 1.0 - haldane_theta(x - left_cm);
        }
        int choice = ran2(seed) < p_same ? left : 1 - left;
        (*at_markers)[m] = static_cast<unsigned char>(choice);
        have_left = true;
        left_cm = x;
        left = choice;
    }
}

void append(std::string& out, const char* text)
{
    out += text;
}

}  // namespace

std::vector<double> marker_positions(const ScanDataOptions& o)
{
    int count = static_cast<int>(std::floor((o.end_cm - o.start_cm) / o.marker_spacing_cm + 1e-9)) + 1;
    std::vector<double> cm;
    for (int m = 0; m < count; m++)
        cm.push_back(o.start_cm + m * o.marker_spacing_cm);
    return cm;
}

std::string marker_name(const ScanDataOptions& o, int marker, int count)
{
    std::size_t width = 3;
    for (int c = count; c >= 1000; c /= 10)
        width++;
    std::string number = std::to_string(marker + 1);
    return "D" + std::to_string(o.label) + "M" + std::string(width - std::min(width, number.size()), '0') + number;
}

void drop_genes(const ScanDataOptions& o, const ScanData& data, SimulatedGenotypes* g)
{
    long seed = genotype_seed(o.seed);
    ran2(&seed);
    g->markers_cm = marker_positions(o);
    std::size_t markers = g->markers_cm.size();
    std::size_t families = data.family_members.size();
    g->alleles.assign(families, {});
    g->paternal.assign(data.people.size(), {});
    g->maternal.assign(data.people.size(), {});
    for (std::size_t f = 0; f < families; f++) {
        const std::vector<int>& sibs = data.family_members[f];
        std::vector<std::vector<unsigned char>>& family = g->alleles[f];
        family.assign(2 + sibs.size(), std::vector<unsigned char>(2 * markers, 0));
        for (int parent = 0; parent < 2; parent++)
            for (std::size_t c = 0; c < 2 * markers; c++)
                family[parent][c] = static_cast<unsigned char>(draw_allele(o.alleles, &seed));
        for (std::size_t s = 0; s < sibs.size(); s++) {
            int person = sibs[s];
            int twin = data.people[person].twin;
            if (twin >= 0 && twin < person) {
                g->paternal[person] = g->paternal[twin];
                g->maternal[person] = g->maternal[twin];
            } else {
                choices_at_markers(data.walk_cm, data.paternal[person], g->markers_cm, &seed, &g->paternal[person]);
                choices_at_markers(data.walk_cm, data.maternal[person], g->markers_cm, &seed, &g->maternal[person]);
            }
            for (std::size_t m = 0; m < markers; m++) {
                family[2 + s][2 * m] = family[0][2 * m + g->paternal[person][m]];
                family[2 + s][2 * m + 1] = family[1][2 * m + g->maternal[person][m]];
            }
        }
        // What the files hold: untyped and absent parents without
        // genotypes, and a share of the typed genotypes missing.
        for (std::size_t member = 0; member < family.size(); member++) {
            bool typed = member >= 2 || o.parents == ParentsInFiles::typed;
            for (std::size_t m = 0; m < markers; m++) {
                if (typed && !(o.missing_genotypes > 0.0 && ran2(&seed) < o.missing_genotypes))
                    continue;
                family[member][2 * m] = 0;
                family[member][2 * m + 1] = 0;
            }
        }
    }
}

bool write_pedigree_files(const ScanDataOptions& o, const ScanData& data, const SimulatedGenotypes& g,
                          const std::string& dir, std::string& error)
{
    bool twins = o.mz_share > 0.0;
    int markers = static_cast<int>(g.markers_cm.size());
    std::string dat = "T trait\nC sex\nC age\n";
    if (twins)
        dat += "Z zygosity\n";
    std::string map = "CHROMOSOME MARKER POSITION\n";
    char buf[128];
    for (int m = 0; m < markers; m++) {
        std::string name = marker_name(o, m, markers);
        dat += "M " + name + "\n";
        std::snprintf(buf, sizeof buf, "%d %s %.10g\n", o.label, name.c_str(), g.markers_cm[m]);
        map += buf;
    }

    // Sibs keep their identifiers of the scan files; the parents of family
    // f are Ff and Mf. Every parent has a line of its own, as a linkage
    // pedigree needs; an absent parent's line says nothing but that the
    // parent exists: not even the sex.
    std::string ped;
    for (std::size_t f = 0; f < data.family_members.size(); f++) {
        const std::vector<int>& sibs = data.family_members[f];
        std::string family = std::to_string(f + 1);
        std::string father = "F" + family, mother = "M" + family;
        for (std::size_t member = 0; member < 2 + sibs.size(); member++) {
            if (member < 2) {
                const char* sex = o.parents == ParentsInFiles::absent ? "0" : member == 0 ? "1" : "2";
                ped += family + " " + (member == 0 ? father : mother) + " 0 0 " + sex + " x x x";
                if (twins)
                    append(ped, " 0");
            } else {
                // The fields in .dat order: trait, sex, age, as pheno.txt writes them.
                const Individual& person = data.people[sibs[member - 2]];
                ped += family + " " + std::to_string(person.id) + " " + father + " " + mother + " " +
                       std::to_string(1 + static_cast<int>(person.sex)) + " " + format_trait(o, person.trait);
                std::snprintf(buf, sizeof buf, " %g %.6f", person.sex, person.age);
                ped += buf;
                if (twins)
                    append(ped, person.twin >= 0 ? " 1" : " 0");
            }
            const std::vector<unsigned char>& alleles = g.alleles[f][member];
            for (int c = 0; c < 2 * markers; c++) {
                ped += ' ';
                ped += std::to_string(alleles[c]);
            }
            ped += '\n';
        }
    }
    return write_text(dir + "/data.ped", ped, error) && write_text(dir + "/data.dat", dat, error) &&
           write_text(dir + "/data.map", map, error);
}
