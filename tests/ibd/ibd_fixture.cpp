// Small pedigrees with marker genotypes for the IBD engine's tests.
#include "ibd/ibd_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "support/process.h"

// Sends the members through the real readers by writing a .dat and a .ped file, then selects the
// markers at the cm positions. Failures are gtest assertions that return early, leaving fixture
// partly filled.
void build_fixture(const std::vector<FixtureMember>& members, const std::vector<double>& cm, double grid,
                   const std::vector<double>& freq_by_number, Fixture* fixture)
{
    TempDir dir;
    // The zygosity column comes first and then the markers m1, m2 and so on; the .ped rows below
    // must keep this order.
    std::string dat = "Z zyg\n";
    for (std::size_t m = 0; m < cm.size(); m++)
        dat += "M m" + std::to_string(m + 1) + "\n";
    std::string ped;
    for (const FixtureMember& p : members) {
        ped += "f " + p.id + " " + p.father + " " + p.mother + " 1 " + p.zygosity;
        // Two alleles a marker; missing ones at the end are filled with "0", so genotypes {1, 2}
        // with two markers gives 1 2 0 0.
        for (std::size_t a = 0; a < 2 * cm.size(); a++)
            ped += " " + (a < p.genotypes.size() ? p.genotypes[a] : std::string("0"));
        ped += "\n";
    }
    write_file(dir.file("f.dat"), dat);
    write_file(dir.file("f.ped"), ped);
    DatFile dat_file;
    std::string error;
    ASSERT_TRUE(read_dat(dir.file("f.dat"), &dat_file, error)) << error;
    PedColumns columns;
    columns.markers = true;
    columns.twins = true;
    ASSERT_TRUE(read_ped(dir.file("f.ped"), dat_file, columns, &fixture->ped, error)) << error;
    MarkerMap map;
    map.path = "map";
    for (std::size_t m = 0; m < cm.size(); m++) {
        MapMarker marker;
        marker.chromosome = "1";
        marker.label_known = true;
        marker.label = 1;
        marker.cm = cm[m];
        marker.line = static_cast<long long>(m) + 1;
        // The same names as in the .dat text, which tie each position to its marker.
        map.markers["m" + std::to_string(m + 1)] = marker;
    }
    std::vector<std::string> absent;
    ASSERT_TRUE(select_markers(fixture->ped, "dat", map, "", grid, &fixture->markers, &absent, error)) << error;
    // Without given frequencies they are counted from the genotypes.
    if (freq_by_number.empty()) {
        ASSERT_TRUE(count_frequencies(fixture->ped, fixture->markers, false, &fixture->freq, error)) << error;
        return;
    }
    fixture->freq.assign(fixture->markers.marker.size(), {});
    // Over the alleles the data hold, as the enumeration of labellings sees them.
    for (std::size_t m = 0; m < fixture->markers.marker.size(); m++) {
        double total = 0.0;
        for (const std::string& label : fixture->ped.markers[static_cast<std::size_t>(fixture->markers.marker[m])].labels) {
            // Labels must be whole numbers from 1: label 3 takes freq_by_number[2], and at()
            // throws when the list is too short.
            fixture->freq[m].push_back(freq_by_number.at(static_cast<std::size_t>(std::stoi(label)) - 1));
            total += fixture->freq[m].back();
        }
        // Rescaled to sum to 1 over the alleles seen: with 0.5, 0.3, 0.2 and only alleles 1 and 3
        // present, they become 0.5/0.7 and 0.2/0.7.
        for (double& f : fixture->freq[m])
            f /= total;
    }
}

void draw_genotypes(std::vector<FixtureMember>* members, std::size_t markers, const std::vector<double>& freq,
                    const std::vector<std::string>& untyped, unsigned seed)
{
    std::mt19937 random(seed);
    std::discrete_distribution<int> allele(freq.begin(), freq.end());
    std::bernoulli_distribution coin(0.5);
    std::map<std::string, std::vector<int>> alleles;  // by id, two a marker
    std::map<std::string, std::string> first_twin;
    // Parents come before children in the fixtures.
    for (const FixtureMember& p : *members) {
        // The reference stays valid while other ids are added, as a std::map does not move its
        // elements.
        std::vector<int>& mine = alleles[p.id];
        if (p.zygosity != "0") {
            // Members sharing a zygosity value other than "0" are identical: the first draws
            // alleles, the others copy them. Each set of twins therefore needs its own value.
            auto [slot, added] = first_twin.emplace(p.zygosity, p.id);
            if (!added) {
                mine = alleles[slot->second];
                continue;
            }
        }
        // Markers are drawn independently, without regard to their distance. A founder's allele
        // comes from freq, shifted to start at 1; a child takes entry 2m or 2m + 1 of each parent
        // with equal chance.
        for (std::size_t m = 0; m < markers; m++) {
            for (int side = 0; side < 2; side++) {
                const std::string& parent = side == 0 ? p.father : p.mother;
                if (parent == "0")
                    mine.push_back(allele(random) + 1);
                else
                    mine.push_back(alleles[parent][2 * m + (coin(random) ? 1 : 0)]);
            }
        }
    }
    for (FixtureMember& p : *members) {
        p.genotypes.clear();
        // Blanked only now, after all the draws, so untyped parents have still passed alleles on
        // to their children.
        bool missing = std::find(untyped.begin(), untyped.end(), p.id) != untyped.end();
        for (int a : alleles[p.id])
            p.genotypes.push_back(missing ? "0" : std::to_string(a));
    }
}
