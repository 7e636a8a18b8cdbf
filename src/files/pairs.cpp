// Bone pairs given to the mirror onto the same skeleton. See pairs.h.
#include "files/pairs.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "files/file_system.h"
#include "skeleton/nodes.h"
#include "skeleton/pairing.h"

namespace smd_internal {

namespace {

// A pairs file holds a few hundred lines at most.
constexpr size_t most_pairs_text = 1 << 20;

// '\r' is among them so that lines ending in "\r\n" leave nothing on the second name. '\n' is not
// needed, since a pairs file is split at it before trimming.
bool is_name_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Returns a part of the same text, copying nothing; text that is all blanks comes back empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_name_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_name_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A pair given, and where: the line of the pairs file, 0 for a --pair.
struct given_t {
    std::string first;
    std::string second;
    uint64_t line = 0;
};

std::string spelt(const given_t& pair) { return pair.first + "=" + pair.second; }

// `name` must be one of the pair's two names: any other would get `first` back. A bone paired with
// itself is its own partner.
const std::string& partner_in(const given_t& pair, const std::string& name)
{
    return pair.first == name ? pair.second : pair.first;
}

// The first pair of `pairs` that gives a bone of an earlier pair another
// partner: its index, with the earlier pair's and the bone's name; false
// when there is none.
bool find_clash(const std::vector<given_t>& pairs, size_t* later, size_t* earlier, std::string* name)
{
    // The keys are views of the strings in `pairs`, which stays unchanged while the map lives.
    std::unordered_map<std::string_view, size_t> first_pair_of;
    for (size_t k = 0; k < pairs.size(); ++k) {
        for (const std::string* bone : {&pairs[k].first, &pairs[k].second}) {
            // emplace leaves an entry that is already there, so the map keeps the first pair of
            // each bone. Comparing with that one is enough, as every pair in between agreed with
            // it.
            auto [at, added] = first_pair_of.emplace(*bone, k);
            // Partners are compared, not spellings: "a=b" and then "b=a" agree, while "a=b" and
            // then "b=c" clash over b, whose partner is a in one and c in the other.
            if (!added && partner_in(pairs[at->second], *bone) != partner_in(pairs[k], *bone)) {
                *later = k;
                *earlier = at->second;
                *name = *bone;
                return true;
            }
        }
    }
    return false;
}

std::vector<given_t> given_options(const settings_t& settings)
{
    std::vector<given_t> pairs;
    for (size_t k = 0; k + 1 < settings.pair_names.size(); k += 2)
        pairs.push_back({settings.pair_names[k], settings.pair_names[k + 1], 0});
    return pairs;
}

// The pairs as settings.options gives them to the pass.
void set_pairs(settings_t& settings)
{
    // Two levels of pointers are set here: settings.pairs points into the strings of pair_names,
    // and options.pairs into settings.pairs. Call this again after any change to pair_names; a
    // copy of the settings would still point into the original.
    settings.pairs.clear();
    for (size_t k = 0; k + 1 < settings.pair_names.size(); k += 2)
        settings.pairs.push_back({settings.pair_names[k].c_str(), settings.pair_names[k + 1].c_str()});
    settings.options.pairs = settings.pairs.data();
    settings.options.pair_count = settings.pairs.size();
}

bool refuse_pairs_file(const settings_t& settings, std::string* reason, const std::string& why)
{
    *reason = std::string("--pairs ") + settings.pairs_path + ": " + why;
    return false;
}

// The pairs file's text taken under the --pair options.
bool take_pairs_text(settings_t& settings, std::string_view text, std::string* reason)
{
    // Left in, the mark would become part of the first bone's name, or keep a '#' from being seen
    // as the start of the line.
    if (text.substr(0, 3) == "\xef\xbb\xbf")  // a byte order mark, as some editors write
        text.remove_prefix(3);
    std::vector<given_t> pairs;
    uint64_t line = 0;
    while (!text.empty()) {
        // A last line without '\n' runs to the end of the text. For "a=b" find gives npos, so end
        // is 3, and the min below removes 3 characters and not 4.
        size_t end = std::min(text.find('\n'), text.size());
        std::string_view content = trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        // Counted before blank lines and comments are passed over, so the numbers in messages are
        // those of the file.
        ++line;
        if (content.empty() || content[0] == '#')
            continue;
        given_t pair;
        pair.line = line;
        if (!split_pair(content.data(), content.size(), &pair.first, &pair.second))
            return refuse_pairs_file(settings, reason,
                                     "line " + std::to_string(line) + ": a pair is two bone names as NAME=NAME, not '" +
                                         std::string(content) + "'");
        pairs.push_back(std::move(pair));
    }
    size_t later, earlier;
    std::string name;
    // The file is checked against itself before the --pair options are applied, so a file that
    // contradicts itself is refused even where a --pair would have replaced the clashing pairs.
    if (find_clash(pairs, &later, &earlier, &name))
        return refuse_pairs_file(settings, reason,
                                 "line " + std::to_string(pairs[later].line) + ": bone \"" + name +
                                     "\" given two partners: " + spelt(pairs[earlier]) + " (line " +
                                     std::to_string(pairs[earlier].line) + ") and " + spelt(pairs[later]) +
                                     " (give it one)");
    // A --pair wins over the file's pairs for the bones it names.
    std::vector<given_t> options = given_options(settings);
    // A file pair goes as a whole when a --pair names either of its bones: with --pair a=c, the
    // file's "a=b" is dropped and b loses that partner too. What remains shares no bone with the
    // options, so no second search for clashes is needed.
    std::erase_if(pairs, [&](const given_t& pair) {
        for (const given_t& option : options)
            for (const std::string* bone : {&option.first, &option.second})
                if (pair.first == *bone || pair.second == *bone)
                    return true;
        return false;
    });
    std::vector<std::string> names;
    for (const given_t& pair : pairs) {
        names.push_back(pair.first);
        names.push_back(pair.second);
    }
    names.insert(names.end(), settings.pair_names.begin(), settings.pair_names.end());
    settings.pair_names = std::move(names);
    // pair_names has new strings now, so the pointers finish_pairs made are stale and must be set
    // again.
    set_pairs(settings);
    return true;
}

// The whole text of `source`, at most most_pairs_text bytes: 0, -1 on a
// read error, 1 when it is longer.
int read_text(smd_source_t source, std::string* text)
{
    char buffer[16 * 1024];
    for (;;) {
        ptrdiff_t got = source.read(source.context, buffer, sizeof buffer);
        if (got < 0)
            return -1;
        if (got == 0)
            return 0;
        text->append(buffer, static_cast<size_t>(got));
        // Checked after each piece, so reading stops at most one buffer past the limit, however
        // long the source is. A text of exactly 1048576 bytes still passes.
        if (text->size() > most_pairs_text)
            return 1;
    }
}

bool read_pairs_from(settings_t& settings, smd_source_t source, int* error_number, std::string* reason)
{
    std::string text;
    int read = read_text(source, &text);
    if (read < 0) {
        // `error_number` is a pointer because the number is looked up only after the reading has
        // failed. It may be null, and the message then has no system text.
        std::string why = "read error";
        if (error_number && *error_number != 0)
            why += std::string(": ") + std::strerror(*error_number);
        return refuse_pairs_file(settings, reason, why);
    }
    if (read > 0)
        return refuse_pairs_file(settings, reason, "more than 1 MiB: not a list of pairs");
    return take_pairs_text(settings, text, reason);
}

// The names of the pairs that none of the models read has, each once.
std::vector<unfound_name_t> unfound_of(const run_bones_t& run, const smd_options_t& options)
{
    std::vector<unfound_name_t> unfound;
    for (size_t k = 0; k < options.pair_count; ++k) {
        const smd_bone_pair_t& pair = options.pairs[k];
        for (size_t side = 0; side < 2; ++side) {
            std::string_view name = side == 0 ? pair.first : pair.second;
            bool said = std::any_of(unfound.begin(), unfound.end(), [&](const unfound_name_t& u) { return u.name == name; });
            // Flags 2k and 2k+1 belong to the first and second name of pair k. When no model was
            // taken, run.found is shorter than that and the names count as not found.
            if (!said && (2 * k + side >= run.found.size() || !run.found[2 * k + side]))
                unfound.push_back({name, {pair.first, pair.second}});
        }
    }
    return unfound;
}

}  // namespace

void take_names(run_bones_t& run, const smd_options_t& options, const std::vector<std::string>& names)
{
    std::vector<std::string_view> bones(names.begin(), names.end());
    // Models add up over a run: resize keeps the flags already set and |= never clears one, so a
    // name needs to be in just one model. The options must hold the same pairs for each model of
    // the run, since the flags go by index.
    run.found.resize(2 * options.pair_count);
    for (size_t k = 0; k < options.pair_count; ++k) {
        run.found[2 * k] |= find_bone(bones.data(), bones.size(), options.pairs[k].first) >= 0;
        run.found[2 * k + 1] |= find_bone(bones.data(), bones.size(), options.pairs[k].second) >= 0;
    }
    // The bones of all models are gathered for refuse_unfound_names, which passes them on for its
    // message.
    run.bones.insert(names.begin(), names.end());
}

// Splits at the first '=', so "a = b=c" gives "a" and "b=c": a first name cannot contain '='. When
// a half is empty the result is false, but both strings have been written.
bool split_pair(const char* text, size_t size, std::string* first, std::string* second)
{
    std::string_view pair(text, size);
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos)
        return false;
    *first = trimmed(pair.substr(0, equals));
    *second = trimmed(pair.substr(equals + 1));
    return !first->empty() && !second->empty();
}

// Must run before the pairs file is read: reading puts the file's pairs into pair_names too, and a
// clash found here is worded as one between --pair options.
bool finish_pairs(settings_t& settings, std::string* reason)
{
    std::vector<given_t> pairs = given_options(settings);
    size_t later, earlier;
    std::string name;
    if (find_clash(pairs, &later, &earlier, &name)) {
        *reason = "bone \"" + name + "\" given two partners: --pair " + spelt(pairs[earlier]) + " and --pair " +
                  spelt(pairs[later]) + " (give it one)";
        return false;
    }
    set_pairs(settings);
    return true;
}

// A null source means the file could not be opened, and only then is error_number used.
bool read_pairs(settings_t& settings, const smd_source_t* source, int error_number, std::string* reason)
{
    if (!source)
        return refuse_pairs_file(settings, reason, std::string("cannot open: ") + std::strerror(error_number));
    return read_pairs_from(settings, *source, nullptr, reason);
}

bool read_pairs_file(settings_t& settings, std::string* reason)
{
    sys_file_t in;
    if (int error_number = sys_open_input(settings.pairs_path, &in); error_number != 0)
        return read_pairs(settings, nullptr, error_number, reason);
    // The address of the file's own error number is passed, so that an error set during reading is
    // seen afterwards.
    bool read = read_pairs_from(settings, {sys_read, &in}, &in.error_number, reason);
    sys_close(&in);
    return read;
}

void take_model_bones(run_bones_t& run, const smd_options_t& options, smd_source_t source)
{
    std::vector<std::string> names;
    read_node_names(source, names);
    take_names(run, options, names);
}

bones_read_t take_file_bones(run_bones_t& run, const smd_options_t& options, const char* path)
{
    sys_identity_t identity;
    if (sys_identify_path(path, &identity) != 0 || identity.kind == sys_kind_t::folder)
        return bones_read_t::unreadable;
    // Something like a pipe gives its data only once: reading the names here would leave nothing
    // for the pass that mirrors it, so the names are left to that pass.
    if (identity.kind != sys_kind_t::regular)
        return bones_read_t::by_its_pass;
    sys_file_t in;
    if (sys_open_input(path, &in) != 0)
        return bones_read_t::unreadable;
    std::vector<std::string> names;
    bool read = read_node_names({sys_read, &in}, names);
    sys_close(&in);
    if (!read)
        return bones_read_t::unreadable;
    take_names(run, options, names);
    return bones_read_t::read;
}

std::vector<const char*> unfound_pair_names(const run_bones_t& run, const smd_options_t& options)
{
    std::vector<const char*> names;
    // Each name is a view of a whole C string from options.pairs, so data() is zero-terminated;
    // the pointers last only as long as those strings.
    for (const unfound_name_t& unfound : unfound_of(run, options))
        names.push_back(unfound.name.data());
    return names;
}

// True means refused, with the report filled in; false means that every name was found, and the
// report is left untouched. one_model changes only the wording.
bool refuse_unfound_names(const run_bones_t& run, const smd_options_t& options, bool one_model,
                          smd_report_t* report)
{
    std::vector<unfound_name_t> unfound = unfound_of(run, options);
    if (unfound.empty())
        return false;
    std::vector<std::string_view> bones(run.bones.begin(), run.bones.end());
    report->error = smd_error_t::pair_name;
    report->reason = unfound_names_reason(unfound, bones, one_model ? "in this model" : "in any input");
    return true;
}

}  // namespace smd_internal
