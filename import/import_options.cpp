// tvcimport's command line.
#include "import/import_options.h"

#include "io/text_input.h"
#include "pedigree/pedigree.h"

namespace {

const char* const kUsage =
    "usage: tvcimport [options] --ped PED --dat DAT --ibd TABLE --trait NAME FOLDER\n"
    "Writes a tvcscan data set into FOLDER (new or empty): pheno_info.txt, pheno.txt,\n"
    "mibd.txt, one ibd_NNN.txt.gz per position, map.txt, ids.tsv and names.tsv.\n"
    "Then: cd FOLDER && tvcscan pheno_info.txt mibd.txt trans.txt lrt.txt\n"
    "\n"
    "  --ped FILE          pedigree: family, individual, father, mother, sex, then the\n"
    "                      fields that DAT names\n"
    "  --dat FILE          one field a line: code (A, T, C, M, S, Z; E ends) and name\n"
    "  --ibd FILE          IBD table with the header FAMILY ID1 ID2 MARKER P0 P1 P2\n"
    "                      (plain or gzip-compressed)\n"
    "  --map FILE          CHROMOSOME MARKER POSITION lines (POSITION in cM): MARKER\n"
    "                      is a marker name, and only the rows of the markers on\n"
    "                      chromosome LABEL are read, or a position in cM on\n"
    "                      chromosome LABEL (a table of several chromosomes: one\n"
    "                      block of rows a chromosome); without --map MARKER is the\n"
    "                      position in cM and every row is read\n"
    "  --trait NAME        the trait: a T or C field of DAT\n"
    "  --covariates LIST   covariates, comma separated: T or C fields of DAT, or sex\n"
    "                      (the pedigree's column: 0 for 1, 1 for 2, missing for 0) (none)\n"
    "  --chromosome LABEL  a whole number: the scan label of mibd.txt and map.txt and,\n"
    "                      with --map, the chromosome read (1)\n"
    "  --missing VALUE     a further token that marks a missing trait or covariate value\n"
    "                      (beside x, X, ., NA and -99.999); may be repeated\n"
    "  --no-default-missing\n"
    "                      only the --missing values mark a missing value\n"
    "  --help, -h          this text\n";

bool split_names(const std::string& list, std::vector<std::string>* names, std::string& error)
{
    names->clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name.empty()) {
            error = "--covariates needs names separated by commas, not " + quoted_token(list);
            return false;
        }
        for (const std::string& earlier : *names) {
            if (earlier == name) {
                error = "--covariates names " + quoted_token(name) + " twice";
                return false;
            }
        }
        names->push_back(name);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

void add_code(std::vector<std::string>& codes, const std::string& code)
{
    for (const std::string& c : codes)
        if (c == code)
            return;
    codes.push_back(code);
}

}  // namespace

const char* import_usage()
{
    return kUsage;
}

ImportParse parse_import_options(int argc, const char* const* argv, ImportOptions* o, std::string& error)
{
    bool defaults = true;
    std::vector<std::string> given;
    int i = 1;
    for (; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            i++;
            break;
        }
        if (arg == "--help" || arg == "-h")
            return ImportParse::help;
        if (arg == "--no-default-missing") {
            defaults = false;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-')
            break;
        std::string* path = arg == "--ped"   ? &o->ped_path
                            : arg == "--dat" ? &o->dat_path
                            : arg == "--ibd" ? &o->ibd_path
                            : arg == "--map" ? &o->map_path
                            : arg == "--trait" ? &o->trait
                                               : nullptr;
        bool takes_value = path != nullptr || arg == "--covariates" || arg == "--chromosome" || arg == "--missing";
        if (!takes_value) {
            error = "unknown option " + quoted_token(arg);
            return ImportParse::bad;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return ImportParse::bad;
        }
        std::string value = argv[++i];
        if (path != nullptr) {
            if (value.empty()) {
                error = arg + " needs a value, not an empty one";
                return ImportParse::bad;
            }
            *path = value;
        } else if (arg == "--covariates") {
            if (!split_names(value, &o->covariates, error))
                return ImportParse::bad;
        } else if (arg == "--chromosome") {
            if (parse_int(value, &o->label) != IntParse::ok) {
                error = "--chromosome needs a whole number (the scan label), not " + quoted_token(value);
                return ImportParse::bad;
            }
        } else {
            if (value.empty()) {
                error = "--missing needs a value, not an empty one";
                return ImportParse::bad;
            }
            given.push_back(value);
        }
    }
    o->missing.clear();
    if (defaults)
        for (const std::string& code : usual_missing_codes())
            add_code(o->missing, code);
    for (const std::string& code : given)
        add_code(o->missing, code);
    if (i >= argc) {
        error = "no output folder given";
        return ImportParse::bad;
    }
    o->folder = argv[i];
    if (o->folder.empty()) {
        error = "the output folder needs a name";
        return ImportParse::bad;
    }
    if (i + 1 < argc) {
        error = "one output folder only, and options before it; " + quoted_token(argv[i + 1]) + " follows it";
        return ImportParse::bad;
    }
    const char* missing = o->ped_path.empty()   ? "--ped"
                          : o->dat_path.empty() ? "--dat"
                          : o->ibd_path.empty() ? "--ibd"
                          : o->trait.empty()    ? "--trait"
                                                : nullptr;
    if (missing != nullptr) {
        error = std::string(missing) + " is required";
        return ImportParse::bad;
    }
    return ImportParse::ok;
}
