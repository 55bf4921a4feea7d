// Writing a tvcscan data set: numbers in the shortest form that reads back
// as the same double, so the scan sees exactly the imported values.
#include "import/data_set.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "io/gzip_output.h"

namespace {

// Builds the text of each data set file in memory and writes it into a folder, with staging
// helpers that let the folder appear in one step. The intended order is output_folder_free,
// make_staging, write_data_set into the staging path, then publish_staging, which renames it into
// place. StagingFolder owns the folder through its path: while the path is set, the destructor
// deletes the folder, and publishing clears it. write_data_set numbers members by scan_id
// throughout, so the phenotype, pair and ids files refer to the same people.
void append_number(std::string& out, double v)
{
    char text[32];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
}

}  // namespace

bool write_text_file(const std::string& path, const std::string& text, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fwrite may only fill a buffer, so a full disk can show up at the flush or the close. Both
    // calls stand left of && so that they run even after an earlier failure, and the file is
    // closed on every path.
    ok = std::fflush(f) == 0 && ok;
    // Copied because fclose may overwrite errno.
    int saved = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(saved != 0 ? saved : errno);
        return false;
    }
    return true;
}

std::string trimmed_folder(const std::string& folder)
{
    std::string t = folder;
    // Stopping at one character keeps the root folder: "out//" becomes "out", while "/" stays "/".
    while (t.size() > 1 && t.back() == '/')
        t.pop_back();
    return t;
}

std::string pair_file_name(int position, int count)
{
    // Three digits at least, and one more for each power of ten from 1000, so that names sort in
    // position order. Position 7 is ibd_007.txt.gz with a count of 999 and ibd_0007.txt.gz with a
    // count of 1200.
    int width = 3;
    for (int c = count; c >= 1000; c /= 10)
        width++;
    char name[64];
    std::snprintf(name, sizeof name, "ibd_%0*d.txt.gz", width, position);
    return name;
}

std::string map_text(const PairTable& table, int label)
{
    std::string map;
    for (std::size_t k = 1; k <= table.positions.size(); k++) {
        map += std::to_string(label) + " " + std::to_string(k) + " ";
        append_number(map, table.positions[k - 1].cm);
        map += '\n';
    }
    return map;
}

bool output_folder_free(const std::string& folder, std::string& error)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode)) {
        error = folder + " exists and is not a folder";
        return false;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        error = "cannot read folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    bool empty = true;
    // Even an empty folder lists "." and "..", so these two do not count; the first other name
    // settles the answer.
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    if (!empty) {
        error = "folder " + folder + " is not empty; tvcimport writes only into a new or empty folder";
        return false;
    }
    return true;
}

StagingFolder::~StagingFolder()
{
    // An empty path means that no folder was made or that it was published. The error_code
    // overload is used so that a failed removal does not throw out of the destructor.
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

bool make_staging(const std::string& folder, StagingFolder* staging, std::string& error)
{
    // The slashes are trimmed so that "out/" gives "out.partXXXXXX" beside the target and not a
    // name inside it. A sibling is normally on the same file system, which rename requires.
    // mkdtemp replaces the X characters in place, hence the writable name.data().
    std::string name = trimmed_folder(folder) + ".partXXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
        error = "cannot create a folder beside " + folder + ": " + std::strerror(errno);
        return false;
    }
    // mkdtemp makes the folder private; the data set is as readable as any.
    mode_t mask = umask(0);
    // The mask can be read only by setting it, and it belongs to the whole process, so it is put
    // back at once. With a mask of 022 the folder gets 0777 & ~022 = 0755.
    umask(mask);
    chmod(name.c_str(), 0777 & ~mask);
    // Set once the folder exists; from here on the destructor removes it.
    staging->path = name;
    return true;
}

bool publish_staging(StagingFolder* staging, const std::string& folder, std::string& error)
{
    // rename replaces an empty folder and refuses one with files, so a
    // folder filled since the first look is not lost.
    if (std::rename(staging->path.c_str(), trimmed_folder(folder).c_str()) != 0) {
        // POSIX lets rename report a target folder with files by either code. On any failure the
        // path stays set, so the staging folder is still cleaned up.
        if (errno == ENOTEMPTY || errno == EEXIST)
            error = "folder " + folder + " is not empty; tvcimport writes only into a new or empty folder";
        else
            error = "cannot rename " + staging->path + " to " + folder + ": " + std::strerror(errno);
        return false;
    }
    // Gives up ownership, so the destructor leaves the published folder alone.
    staging->path.clear();
    return true;
}

std::string names_text(const DataSetNames& names, int label)
{
    std::string text = "FIELD\tINDEX\tNAME\ntrait\t1\t" + names.trait + "\n";
    for (std::size_t c = 0; c < names.covariates.size(); c++)
        text += "covariate\t" + std::to_string(c + 1) + "\t" + names.covariates[c] + "\n";
    // The INDEX column of this line holds the chromosome label, where the other lines count from
    // 1.
    if (!names.chromosome.empty())
        text += "chromosome\t" + std::to_string(label) + "\t" + names.chromosome + "\n";
    return text;
}

bool write_data_set(const std::string& dir, const Pedigree& ped, const PairTable& table, int label,
                    const DataSetNames& names, std::string& error)
{
    // Holds indexes into ped.families, which also index table.ibd. Every file below goes through
    // this list, so they agree on the family order.
    std::vector<int> families;  // pedigree families with scanned members, in order
    for (std::size_t f = 0; f < ped.families.size(); f++)
        if (!ped.families[f].scanned.empty())
            families.push_back(static_cast<int>(f));
    std::size_t covariates = ped.covariate_count;

    // Records: identifier, trait, covariates.
    std::string info = std::string(kPhenoName) + "\n" + std::to_string(families.size()) + "\n";
    for (std::size_t i = 0; i < families.size(); i++)
        info += std::to_string(ped.families[families[i]].scanned.size()) + (i + 1 < families.size() ? " " : "\n");
    // Columns count from 1: the identifier is 1, the trait 2, and covariates start at 3. Two
    // covariates give the line "4 2 2 3 4 1".
    info += std::to_string(2 + covariates) + " 2 " + std::to_string(covariates);
    for (std::size_t c = 0; c < covariates; c++) {
        info += ' ';
        info += std::to_string(3 + c);
    }
    info += " 1\n";

    // Both texts grow in the same loop, so line by line ids.tsv names the person behind each
    // scan_id of the phenotype file.
    std::string pheno, ids = "ID\tFAMILY\tINDIVIDUAL\n";
    for (int f : families) {
        const PedFamily& fam = ped.families[f];
        for (int i : fam.scanned) {
            const Person& p = fam.people[i];
            pheno += std::to_string(p.scan_id) + " ";
            append_number(pheno, p.trait);
            for (double v : p.covariates) {
                pheno += ' ';
                append_number(pheno, v);
            }
            pheno += '\n';
            ids += std::to_string(p.scan_id) + "\t" + fam.id + "\t" + p.id + "\n";
        }
    }

    int count = static_cast<int>(table.positions.size());
    std::string mibd = std::to_string(label) + " 1 " + std::to_string(count) + " " +
                       std::to_string(ped.scanned_total) + "\n";
    for (int k = 1; k <= count; k++)
        mibd += pair_file_name(k, count) + "\n";
    std::string map = map_text(table, label);

    std::string path = dir + "/";
    if (!write_text_file(path + kInfoName, info, error) || !write_text_file(path + kPhenoName, pheno, error) ||
        !write_text_file(path + kMibdName, mibd, error) || !write_text_file(path + kMapName, map, error) ||
        !write_text_file(path + kIdsName, ids, error) ||
        !write_text_file(path + kNamesName, names_text(names, label), error))
        return false;

    // Every pair of scanned members and every self pair, family by family.
    std::string pairs;
    for (int k = 0; k < count; k++) {
        // Holds the text of one position at a time; clearing keeps the capacity for the next one.
        pairs.clear();
        for (int f : families) {
            const PedFamily& fam = ped.families[f];
            std::size_t n = fam.scanned.size();
            const std::vector<double>& ibd = table.ibd[f];
            // A family's proportions lie position by position, each block pair_count(n) long, so
            // this is where position k begins. The kinship has a single block and needs no base.
            std::size_t base = static_cast<std::size_t>(k) * pair_count(n);
            for (std::size_t a = 0; a < n; a++) {
                for (std::size_t b = a; b < n; b++) {
                    pairs += std::to_string(fam.people[fam.scanned[a]].scan_id) + " " +
                             std::to_string(fam.people[fam.scanned[b]].scan_id) + " ";
                    append_number(pairs, ibd[base + pair_index(a, b)]);
                    pairs += ' ';
                    append_number(pairs, fam.twice_kinship[pair_index(a, b)]);
                    pairs += '\n';
                }
            }
        }
        if (!write_gzip_file(path + pair_file_name(k + 1, count), pairs, error))
            return false;
    }
    return true;
}
