// IBD input per position: the mibd file header and listed names, the map from
// individual identifiers to (family, member), and the pair records of each
// position's IBD pair file, read into ESigmaM and ESigmaP.
#include "driver/ibd_input.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/child_process.h"
#include "driver/text_input.h"
#include "model/state.h"
#include "numerics/arrays.h"

namespace {

// Pair files are read in chunks of this size; a token longer than the buffer
// makes it grow.
constexpr std::size_t kReadChunk = 1 << 16;
// The suffix dropped from a listed name to give the decompressed name.
constexpr std::size_t kSuffixLength = 3;

// Buffered reading of white-space separated tokens from a large pair file,
// with no copy of a token; the small mibd file goes through read_token.
struct TokenReader {
    FILE* file;
    std::vector<char> buf;
    std::size_t begin = 0;  // first byte not yet consumed
    std::size_t end = 0;    // one past the last byte read
    bool at_eof = false;
    bool failed = false;    // a read error, not the end of the file
    int read_errno = 0;     // errno of that read error

    explicit TokenReader(FILE* f) : file(f), buf(kReadChunk) {}

    // The next token, valid until the following call; false at end of file.
    bool next(std::string_view* token)
    {
        std::size_t scanned = begin;  // bytes before this are known to be one token
        for (;;) {
            while (begin < end && is_token_space(buf[begin]))
                begin++;
            if (scanned < begin)
                scanned = begin;
            if (begin < end) {
                std::size_t stop = scanned;
                while (stop < end && !is_token_space(buf[stop]))
                    stop++;
                if (stop < end || at_eof) {
                    *token = std::string_view(buf.data() + begin, stop - begin);
                    begin = stop;
                    return true;
                }
                scanned = stop;  // the token may go on past the buffer
            } else if (at_eof) {
                return false;
            }
            refill(&scanned);
        }
    }

    // Keeps the unconsumed bytes, moved to the front, and reads more after them.
    void refill(std::size_t* scanned)
    {
        std::size_t kept = end - begin;
        if (begin > 0 && kept > 0)
            std::memmove(buf.data(), buf.data() + begin, kept);
        *scanned -= begin;
        begin = 0;
        end = kept;
        if (end == buf.size())
            buf.resize(buf.size() * 2);
        std::size_t n = std::fread(buf.data() + end, 1, buf.size() - end, file);
        end += n;
        if (n == 0) {
            at_eof = true;
            if (std::ferror(file) != 0) {
                failed = true;
                read_errno = errno;
            }
        }
    }
};

const char* const kFieldNames[4] = {
    "first individual identifier",
    "second individual identifier",
    "IBD proportion",
    "second pair coefficient",
};

// Reads every pair record of an open IBD pair file into ESigmaM and ESigmaP.
// Returns false with the fault in problem (to be prefixed with the file's
// name) when a token is not a number, the file ends inside a record or a read
// fails.
bool read_pair_records(FILE* f, int** map, int map_size, std::string& problem)
{
    TokenReader reader(f);
    long record = 0;
    for (;;) {
        long long id[2] = {0, 0};
        double value[2] = {0.0, 0.0};
        int fields = 0;
        std::string_view token;
        for (; fields < 4; fields++) {
            if (!reader.next(&token))
                break;
            bool ok = fields < 2 ? parse_integer(token, &id[fields])
                                 : parse_number(token, &value[fields - 2]);
            if (!ok) {
                problem = "record " + std::to_string(record + 1) + ": the " + kFieldNames[fields] +
                          " '" + shown_token(token) + "' is not " +
                          (fields < 2 ? "an integer" : "a number");
                return false;
            }
        }
        if (reader.failed) {
            problem = "record " + std::to_string(record + 1) + ": read error (" +
                      std::strerror(reader.read_errno) + ")";
            return false;
        }
        if (fields == 0)
            return true;  // the file ends between records
        record++;
        if (fields < 4) {
            problem = "record " + std::to_string(record) + ": the file ends inside the record, after the " +
                      kFieldNames[fields - 1] + " (a record holds four numbers)";
            return false;
        }

        // Identifiers the map does not cover belong to nobody in the
        // phenotype data, just as those mapped to family 0.
        if (id[0] < 1 || id[0] > map_size || id[1] < 1 || id[1] > map_size)
            continue;
        int f1 = map[id[0]][1];
        int f2 = map[id[1]][1];
        if (f1 == 0 || f2 == 0)
            continue;
        // A pair across two families has no cell in either family's matrix;
        // indexing family f1 with the other member's index would overwrite
        // an unrelated pair.
        if (f2 != f1)
            continue;
        int a = map[id[0]][2];
        int b = map[id[1]][2];
        int k = Eki[f1];
        ESigmaM[f1][(a - 1) * k + b] = value[0];
        ESigmaM[f1][(b - 1) * k + a] = value[0];
        ESigmaP[f1][(a - 1) * k + b] = value[1];
        ESigmaP[f1][(b - 1) * k + a] = value[1];
    }
}

}  // namespace

bool open_mibd(const char* path, FILE** mibd, MibdHeader* header, std::string& error)
{
    *mibd = nullptr;
    File file(std::fopen(path, "r"));
    if (!file) {
        error = std::string("Fail to read the mibd file ") + path + "!";
        return false;
    }

    static const char* const names[4] = {"scan label", "first position", "last position", "map size"};
    int* fields[4] = {&header->label, &header->first, &header->last, &header->map_size};
    const std::string prefix = std::string(path) +
        ": the header must be four integers (scan label, first position, last position, map size), but ";
    std::string word;
    for (int i = 0; i < 4; i++) {
        if (!read_token(file.get(), word)) {
            // A path that opens but cannot be read (a folder, say) is a file
            // that cannot be read, not a short one.
            if (std::ferror(file.get()))
                error = std::string("Fail to read the mibd file ") + path + "!";
            else
                error = prefix + "the file ends before the " + names[i];
            return false;
        }
        switch (parse_int(word, fields[i])) {
        case IntParse::ok:
            break;
        case IntParse::malformed:
            error = prefix + "the " + names[i] + " '" + shown_token(word) + "' is not an integer";
            return false;
        case IntParse::out_of_range:
            error = prefix + "the " + names[i] + " " + shown_token(word) + " is out of range";
            return false;
        }
    }
    // Every individual needs a place in the map, so a map without rows can
    // never serve; saying so now leaves the output files untouched.
    if (header->map_size < 1) {
        error = std::string(path) + ": the map size " + std::to_string(header->map_size) +
                " in the header must be at least 1";
        return false;
    }
    *mibd = file.release();
    return true;
}

bool check_identifiers(int map_size, const std::string& pheno_name, const char* mibd_path,
                       std::string& error)
{
    int record = 0;
    for (int f = 1; f <= En; f++) {
        for (int j = 1; j <= Eki[f]; j++) {
            record++;
            int id = Eid[f][j];
            if (id < 1 || id > map_size) {
                error = pheno_name + ": record " + std::to_string(record) + " (family " +
                        std::to_string(f) + ", member " + std::to_string(j) + "): the individual identifier " +
                        std::to_string(id) + " lies outside the individual map, 1.." + std::to_string(map_size) +
                        " by the map size in " + mibd_path;
                return false;
            }
        }
    }
    return true;
}

int** build_individual_map(int map_size)
{
    int** map = imatrix(1, map_size, 1, 2);
    for (int id = 1; id <= map_size; id++) {
        map[id][1] = 0;
        map[id][2] = 0;
    }
    // A repeated identifier ends up with its last occurrence.
    for (int f = 1; f <= En; f++) {
        for (int j = 1; j <= Eki[f]; j++) {
            int id = Eid[f][j];
            if (id >= 1 && id <= map_size) {
                map[id][1] = f;
                map[id][2] = j;
            }
        }
    }
    return map;
}

bool load_position_pairs(FILE* mibd, const char* mibd_path, int position,
                         int** map, int map_size, std::string& error)
{
    std::string listed;
    if (!read_token(mibd, listed)) {
        if (std::ferror(mibd))
            error = std::string(mibd_path) + ": the name for position " + std::to_string(position) +
                    " cannot be read (" + std::strerror(errno) + ")";
        else
            error = std::string(mibd_path) + ": the name for position " + std::to_string(position) +
                    " is missing; the file ends early";
        return false;
    }
    if (listed.size() <= kSuffixLength) {
        error = std::string(mibd_path) + ": the name '" + shown_token(listed) + "' listed for position " +
                std::to_string(position) +
                " is too short: dropping its last three characters leaves no file name";
        return false;
    }
    const std::string decompressed = listed.substr(0, listed.size() - kSuffixLength);

    // A tool that cannot be started leaves no decompressed file, and the
    // open below reports it.
    run_tool_on_file("gunzip", listed);
    File pairs(std::fopen(decompressed.c_str(), "r"));
    if (!pairs) {
        error = "Fail to read the mibd file " + decompressed + "!";
        return false;
    }
    std::string problem;
    bool ok = read_pair_records(pairs.get(), map, map_size, problem);
    // Compressed again before any fault is reported, so that a run ended by
    // a bad file leaves its input as it found it.
    run_tool_on_file("gzip", decompressed);
    pairs.reset();
    if (!ok) {
        error = "IBD pair file " + decompressed + " (decompressed from " + listed + ", listed for position " +
                std::to_string(position) + " in " + mibd_path + "), " + problem;
        return false;
    }
    return true;
}
