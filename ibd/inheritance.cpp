// A family's inheritance vectors: nodes and meioses, the founder alleles a
// vector hands on, the genotype probability given a vector, and the map
// distance between positions as a transform over vectors.
#include "ibd/inheritance.h"

#include <cmath>

namespace {

// Most bits a vector's 32-bit index can hold.
constexpr int kIndexBits = 31;
// The emission's stamps start again before its clock could overflow.
constexpr int kClockLimit = 1 << 30;

// Fills the model in stages, each resting on the one before: nodes, parents, order, founders,
// bits, masks. *bits is set before the limit is tested, so it holds the family's full need even
// when the result is false; the model is then only partly filled.
bool fill_model(const PedFamily& family, int max_bits, FamilyModel* model, int* bits)
{
    FamilyModel& m = *model;
    m = FamilyModel();
    std::size_t n = family.people.size();
    m.node_of.assign(n, -1);
    for (std::size_t i = 0; i < n; i++) {
        int twin = family.people[i].twin;
        // A twin takes the node of the member its index names, so that index must point to someone
        // earlier in the list, whose node is already set. If member 3 names member 2, both get
        // node 2 and the four members make 3 nodes.
        m.node_of[i] = twin >= 0 && static_cast<std::size_t>(twin) != i ? m.node_of[static_cast<std::size_t>(twin)]
                                                                        : m.nodes++;
    }
    m.father.assign(static_cast<std::size_t>(m.nodes), -1);
    m.mother.assign(static_cast<std::size_t>(m.nodes), -1);
    for (std::size_t i = 0; i < n; i++) {
        const Person& p = family.people[i];
        int node = m.node_of[i];
        if (p.father < 0 && p.mother < 0)
            continue;
        // Linking the node twice would also add a second founder for the same unknown parent.
        if (m.father[node] >= 0)
            continue;  // a twin already linked
        // A parent not known beside a known one is a founder of its own.
        auto parent_node = [&](int parent) {
            if (parent >= 0)
                return m.node_of[static_cast<std::size_t>(parent)];
            // Both lists grow along with nodes, so the new node reads as a founder. They may move
            // in memory here, which is why the child's links are written only after both parents
            // are settled.
            m.father.push_back(-1);
            m.mother.push_back(-1);
            return m.nodes++;
        };
        int f = parent_node(p.father);
        int mo = parent_node(p.mother);
        m.father[node] = f;
        m.mother[node] = mo;
    }

    // Kahn's order over nodes; the pedigree has no cycle.
    std::vector<int> waiting(static_cast<std::size_t>(m.nodes), 0);
    std::vector<std::vector<int>> children(static_cast<std::size_t>(m.nodes));
    for (int i = 0; i < m.nodes; i++) {
        if (m.father[i] >= 0) {
            // The child is listed once under each parent and so is released by the second of the
            // two, even if both are the same node.
            waiting[i] = 2;
            children[m.father[i]].push_back(i);
            children[m.mother[i]].push_back(i);
        }
    }
    for (int i = 0; i < m.nodes; i++)
        if (waiting[i] == 0)
            m.order.push_back(i);
    // order serves as its own queue: nodes appended in the loop are visited later in the same
    // loop.
    for (std::size_t next = 0; next < m.order.size(); next++)
        for (int child : children[m.order[next]])
            if (--waiting[child] == 0)
                m.order.push_back(child);

    m.founder_of.assign(static_cast<std::size_t>(m.nodes), -1);
    for (int i = 0; i < m.nodes; i++)
        if (m.father[i] < 0)
            m.founder_of[i] = m.founders++;
    m.bit_of.assign(2 * static_cast<std::size_t>(m.nodes), -1);
    std::vector<char> fixed(static_cast<std::size_t>(m.founders), 0);
    int count = 0;
    for (int i = 0; i < m.nodes; i++) {
        if (m.father[i] < 0)
            continue;
        // The first meiosis met from each founder keeps -1 and uses no bit. With two founders and
        // two children, the first child uses up both fixed meioses and the second gets bits 0 and
        // 1: 2 · 2 - 2 = 2 bits.
        for (int side = 0; side < 2; side++) {
            int parent = side == 0 ? m.father[i] : m.mother[i];
            int f = m.founder_of[parent];
            if (f >= 0 && !fixed[f]) {
                fixed[f] = 1;
                continue;
            }
            m.bit_of[2 * i + side] = count++;
        }
    }
    *bits = count;
    if (count > max_bits || count > kIndexBits)
        return false;
    m.bits = count;
    // With a third child in that family, its bits are 2 and 3, so the father's mask is binary 0101
    // and the mother's 1010.
    for (int f = 0; f < m.founders; f++) {
        std::uint32_t mask = 0;
        for (int i = 0; i < m.nodes; i++) {
            if (m.father[i] < 0)
                continue;
            for (int side = 0; side < 2; side++) {
                int parent = side == 0 ? m.father[i] : m.mother[i];
                int bit = m.bit_of[2 * i + side];
                if (m.founder_of[parent] == f && bit >= 0)
                    mask |= std::uint32_t{1} << bit;
            }
        }
        // A founder with a single meiosis needs no mask: there is no other bit to flip, so a
        // recombination there changes nothing.
        if (fixed[f] && mask != 0)
            m.founder_masks.push_back(mask);
    }
    return true;
}

}  // namespace

bool build_family_model(const PedFamily& family, int max_bits, FamilyModel* model, int* bits)
{
    return fill_model(family, max_bits, model, bits);
}

int family_bits(const PedFamily& family)
{
    FamilyModel model;
    int bits = 0;
    // The limit of 0 refuses any family that needs bits, but the count is already written by then,
    // so the return value does not matter.
    fill_model(family, 0, &model, &bits);
    return bits;
}

void carried_alleles(const FamilyModel& model, std::uint32_t v, std::uint16_t* carried)
{
    // Parents come first in order, so their two entries are filled before a child copies from
    // them. Founder alleles are stored in 16 bits, which holds founder numbers up to 32767.
    for (int i : model.order) {
        int f = model.founder_of[i];
        if (f >= 0) {
            carried[2 * i] = static_cast<std::uint16_t>(2 * f);
            carried[2 * i + 1] = static_cast<std::uint16_t>(2 * f + 1);
            continue;
        }
        int pb = model.bit_of[2 * i];
        int mb = model.bit_of[2 * i + 1];
        // Bit 0 hands on the parent's paternal allele and 1 the maternal one; a fixed meiosis
        // reads as 0. For a child of founders 0 and 1 with bits 0 and 1, v = 2 gives alleles 0 and
        // 3.
        unsigned from_father = pb < 0 ? 0u : (v >> pb) & 1u;
        unsigned from_mother = mb < 0 ? 0u : (v >> mb) & 1u;
        carried[2 * i] = carried[2 * model.father[i] + static_cast<int>(from_father)];
        carried[2 * i + 1] = carried[2 * model.mother[i] + static_cast<int>(from_mother)];
    }
}

void size_scratch(const FamilyModel& model, EmissionScratch* s)
{
    // Must run for a model before its emissions. incident has room for two entries a node, so
    // typed may name each node at most once.
    std::size_t vertices = 2 * static_cast<std::size_t>(model.founders);
    s->carried.assign(2 * static_cast<std::size_t>(model.nodes), 0);
    s->degree_start.assign(vertices + 1, 0);
    s->incident.assign(2 * static_cast<std::size_t>(model.nodes), 0);
    s->label.assign(vertices, 0);
    s->stamp.assign(vertices, 0);
    s->component.assign(vertices, 0);
    s->stack.assign(vertices + 1, 0);
    s->clock = 0;
}

double emission_at(const FamilyModel& model, const std::vector<TypedNode>& typed, const double* freq,
                   const std::uint16_t* carried, EmissionScratch* s)
{
    // Stamps and clock go back to 0 together; stamps left from before would look newer than the
    // restarted clock.
    if (s->clock > kClockLimit) {
        s->stamp.assign(s->stamp.size(), 0);
        s->clock = 0;
    }
    std::size_t vertices = 2 * static_cast<std::size_t>(model.founders);
    std::size_t edges = typed.size();

    // Edges by vertex: edge e joins the two founder alleles node typed[e]
    // carries; a vertex lists each edge at it (a loop twice).
    int* start = s->degree_start.data();
    for (std::size_t x = 0; x <= vertices; x++)
        start[x] = 0;
    // Counts go one slot up, so that after the sums vertex x owns incident from start[x] up to
    // start[x + 1]. Edges 0-2 and 0-3 over four vertices give start 0, 2, 2, 3, 4.
    for (std::size_t e = 0; e < edges; e++) {
        start[carried[2 * typed[e].node] + 1]++;
        start[carried[2 * typed[e].node + 1] + 1]++;
    }
    for (std::size_t x = 1; x <= vertices; x++)
        start[x] += start[x - 1];
    // component is borrowed as a write cursor, which leaves start intact for the walk below.
    for (std::size_t x = 0; x < vertices; x++)
        s->component[x] = start[x];  // next free slot of vertex x
    for (std::size_t e = 0; e < edges; e++) {
        s->incident[s->component[carried[2 * typed[e].node]]++] = static_cast<int>(e);
        s->incident[s->component[carried[2 * typed[e].node + 1]]++] = static_cast<int>(e);
    }

    // Each component: a label of its first vertex fixes every other label
    // through the genotypes, so the first edge's two alleles are the only
    // candidates; the component gives the sum over candidates that hold of
    // the product of its labels' frequencies, and the vector the product
    // over components.
    int seen = ++s->clock;
    double total = 1.0;
    for (std::size_t e = 0; e < edges; e++) {
        int first = carried[2 * typed[e].node];
        // Already covered: a component whose sum is not 0 had a candidate that held, and that walk
        // reached all its vertices.
        if (s->stamp[first] >= seen)
            continue;
        // A homozygous genotype gives one candidate, as trying it twice would double the sum. With
        // frequencies 0.3 and 0.7 and one typed node on two distinct alleles, genotype 1/2 gives
        // 0.21 + 0.21 = 0.42 and genotype 1/1 gives 0.09.
        int candidates[2] = {typed[e].a, typed[e].b};
        int count = typed[e].a == typed[e].b ? 1 : 2;
        double sum = 0.0;
        for (int c = 0; c < count; c++) {
            // A new mark makes the previous candidate's labels count as unset.
            int mark = ++s->clock;
            s->stamp[first] = mark;
            s->label[first] = candidates[c];
            double product = freq[candidates[c] - 1];
            int top = 0;
            s->stack[top++] = first;
            bool holds = true;
            while (top > 0 && holds) {
                int u = s->stack[--top];
                int lu = s->label[u];
                for (int k = start[u]; k < start[u + 1]; k++) {
                    const TypedNode& t = typed[s->incident[k]];
                    int x = carried[2 * t.node];
                    int y = carried[2 * t.node + 1];
                    // 0 can stand for "label not in this genotype" because allele indices start at
                    // 1. For a homozygote, other equals lu.
                    int other = lu == t.a ? t.b : lu == t.b ? t.a : 0;
                    if (other == 0) {
                        holds = false;
                        break;
                    }
                    int w = x == u ? y : x;
                    // The node carries the same founder allele twice, so only a homozygous
                    // genotype fits.
                    if (x == y) {
                        if (other != lu) {
                            holds = false;
                            break;
                        }
                        continue;
                    }
                    // Reached again by another edge: the labels must agree, and the frequency is
                    // not multiplied in a second time.
                    if (s->stamp[w] == mark) {
                        if (s->label[w] != other) {
                            holds = false;
                            break;
                        }
                        continue;
                    }
                    s->stamp[w] = mark;
                    s->label[w] = other;
                    product *= freq[other - 1];
                    s->stack[top++] = w;
                }
            }
            if (holds)
                sum += product;
        }
        // One component without a valid labelling rules out the whole vector.
        if (sum == 0.0)
            return 0.0;
        total *= sum;
    }
    // Founder alleles that no typed node carries add no factor, so with nobody typed the result is
    // 1.
    return total;
}

void emission(const FamilyModel& model, const std::vector<TypedNode>& typed, const double* freq,
              const std::uint16_t* table, EmissionScratch* scratch, double* e)
{
    std::uint32_t size = std::uint32_t{1} << model.bits;
    std::size_t stride = 2 * static_cast<std::size_t>(model.nodes);
    for (std::uint32_t v = 0; v < size; v++) {
        const std::uint16_t* carried = scratch->carried.data();
        // A table saves retracing the alleles at each marker, at the cost of 2^bits · 2 · nodes
        // entries; without one they are worked out anew in the scratch.
        if (table != nullptr)
            carried = table + v * stride;
        else
            carried_alleles(model, v, scratch->carried.data());
        e[v] = emission_at(model, typed, freq, carried, scratch);
    }
}

void transition(const FamilyModel& model, double theta, double* x)
{
    // At distance zero the vectors stay exactly as they are.
    if (theta == 0.0)
        return;
    // One meiosis at a time, as the Kronecker factors of the transition
    // matrix: x'(v) = (1 - θ) x(v) + θ x(v with the bit flipped).
    double keep = 1.0 - theta;
    std::uint32_t size = std::uint32_t{1} << model.bits;
    for (int k = 0; k < model.bits; k++) {
        std::uint32_t step = std::uint32_t{1} << k;
        // Pairs each v whose bit k is 0 with v + step, where it is 1: for two bits and k = 1 these
        // are (0, 2) and (1, 3).
        for (std::uint32_t base = 0; base < size; base += 2 * step) {
            for (std::uint32_t v = base; v < base + step; v++) {
                // Both old values are read before either is written, as x is changed in place.
                // With theta 0.1 the pair (1, 0) becomes (0.9, 0.1); a pair's sum is kept.
                double a = x[v];
                double c = x[v + step];
                x[v] = keep * a + theta * c;
                x[v + step] = theta * a + keep * c;
            }
        }
    }
    // A founder's fixed meiosis recombining flips all its others instead.
    for (std::uint32_t mask : model.founder_masks) {
        // Clears the lowest set bit until one is left, the mask's highest: 1010 gives 1000.
        std::uint32_t high = mask;
        while ((high & (high - 1)) != 0)
            high &= high - 1;
        for (std::uint32_t v = 0; v < size; v++) {
            // v and v ^ mask differ in the high bit, so taking only those with it clear mixes each
            // pair once; a second visit would apply theta twice. With mask 5, v = 1 is paired with
            // 4, and 4 is skipped.
            if ((v & high) != 0)
                continue;
            std::uint32_t w = v ^ mask;
            double a = x[v];
            double c = x[w];
            x[v] = keep * a + theta * c;
            x[w] = theta * a + keep * c;
        }
    }
}
