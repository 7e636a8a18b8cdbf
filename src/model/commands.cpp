/*
 * Walks a parsed script's commands in order and fills a model: the files they name with role and
 * placement, the animations, the groups of numbers a mirror must look at, the bone names, and the
 * words it leaves alone. read_model enters the included scripts first, then calls read_command for
 * each command. The builder carries the placement in force from command to command and copies it
 * into each file naming and number command, so the order of commands matters. Physics meshes get
 * their placement last, from the first animation. find_part and read_attachment read finished
 * number commands back.
 */
#include "model/commands.h"

#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "lines/fields.h"

namespace smd_internal {

// An empty word is turned away here and does not reach read_decimal, so a missing value written as
// "" does not count as a number.
bool read_number(const qc_word_t& word, double* value)
{
    return !word.text.empty() && read_decimal(word.text.data(), word.text.size(), value);
}

namespace {

// The value is read into a local and dropped; callers that need it call read_number themselves.
bool is_number(const qc_word_t& word)
{
    double value;
    return read_number(word, &value);
}

// The scans for options and numbers stop at a brace of either kind, so that an option at the end
// of a block can't take words from beyond it.
bool is_brace(const qc_word_t& word) { return is_open(word) || is_close(word); }

// The compiler's names of motion axes (lookupControl).
bool is_control(std::string_view word)
{
    for (std::string_view each : {"x", "y", "z", "xr", "yr", "zr", "lx", "ly", "lz", "lxr", "lyr", "lzr", "lm", "lq"})
        if (same_word(word, each))
            return true;
    return false;
}

// How an option's words after it are read.
enum class read_t : uint8_t {
    fixed,             // `args` words
    controls,          // `args` words, then motion axes
    align,             // an animation, axes, then two frames
    walk_align,        // two words, axes, then one
    ik_rule,           // CHAIN TYPE [NAME], then its options
    blend_layer,       // five words, then its flags
    block,             // a `{ ... }`
    local_hierarchy,   // BONE PARENT [range a b c d]
};

// What an option does beyond having its words passed over. origin, rotate, angles and scale change
// the placement of the animation they belong to; counter_rotate_to only records its numbers, and
// key_values only notes a word left alone.
enum class effect_t : uint8_t { none, origin, rotate, angles, scale, counter_rotate_to, key_values };

// One row of the option tables below. read_option passes over the option's words by `args` and
// `read`, then acts by `effect`; a row that gives neither is plain and has no effect.
struct option_t {
    std::string_view word;
    // With {"loop", 4, 0} both `loop` and `looping` match; with {"startloop", 5, 1} so does
    // `start`, as only the first five letters are compared.
    uint8_t prefix;  // matches a word that starts with this many of its letters (0: the whole word)
    // The most words taken after the option, not a required number: fewer are taken when the line
    // ends or a brace comes first.
    uint8_t args;
    read_t read = read_t::fixed;
    effect_t effect = effect_t::none;
};

// A $sequence's own options (ParseSequence), tried first; `event` and
// ACT_ names are taken apart.
constexpr option_t sequence_options[] = {
    {"activity", 0, 2},    {"snap", 0, 0},        {"blendwidth", 0, 1},  {"blend", 0, 3},
    {"calcblend", 0, 3},   {"blendref", 0, 1},    {"blendcomp", 0, 1},   {"blendcenter", 0, 1},
    {"node", 0, 1},        {"transition", 0, 2},  {"rtransition", 0, 2}, {"exitphase", 0, 1},
    {"delta", 0, 0},       {"worldspace", 0, 0},  {"post", 0, 0},        {"predelta", 0, 0},
    {"autoplay", 0, 0},    {"fadein", 0, 1},      {"fadeout", 0, 1},     {"realtime", 0, 0},
    {"hidden", 0, 0},      {"addlayer", 0, 1},    {"iklock", 0, 3},      {"keyvalues", 0, 0, read_t::block, effect_t::key_values},
    {"blendlayer", 0, 5, read_t::blend_layer},
    {"activitymodifier", 0, 1}, {"posecycle", 0, 1}, {"entrystate", 0, 1}, {"exitstate", 0, 1},
};

// An animation's options (ParseAnimationToken and ParseCmdlistToken, in
// their order), taken in a $sequence only after its first animation, for
// that animation.
constexpr option_t animation_options[] = {
    {"if", 0, 1},
    {"fps", 0, 1},
    {"origin", 0, 3, read_t::fixed, effect_t::origin},
    {"rotate", 0, 1, read_t::fixed, effect_t::rotate},
    {"angles", 0, 3, read_t::fixed, effect_t::angles},
    {"scale", 0, 1, read_t::fixed, effect_t::scale},
    {"loop", 4, 0},
    {"startloop", 5, 1},
    {"fudgeloop", 0, 0},
    {"snap", 4, 0},
    {"frame", 5, 2},
    {"post", 0, 0},
    {"noautoik", 0, 0},
    {"autoik", 0, 0},
    {"fixuploop", 0, 2},
    {"weightlist", 6, 1},
    {"subtract", 0, 2},
    {"presubtract", 0, 2},
    {"alignto", 0, 1},
    {"align", 0, 1, read_t::align},
    {"alignboneto", 0, 2},
    {"match", 0, 1},
    {"matchblend", 0, 5},
    {"worldspaceblend", 0, 1},
    {"worldspaceblendloop", 0, 2},
    {"rotateto", 0, 1},
    {"ikrule", 0, 0, read_t::ik_rule},
    {"ikfixup", 0, 0, read_t::ik_rule},
    {"walkframe", 0, 1, read_t::controls},
    {"walkalignto", 0, 2, read_t::controls},
    {"walkalign", 0, 2, read_t::walk_align},
    {"derivative", 0, 1},
    {"noanimation", 0, 0},
    {"lineardelta", 0, 0},
    {"splinedelta", 0, 0},
    {"compress", 0, 1},
    {"numframes", 0, 1},
    {"counterrotate", 0, 1},
    {"counterrotateto", 0, 4, read_t::fixed, effect_t::counter_rotate_to},
    {"cmdlist", 0, 1},
    {"localhierarchy", 0, 2, read_t::local_hierarchy},
    {"reverse", 0, 0},
    {"noanim_keepduration", 0, 0},
};

// The first matching row wins, so a row with a prefix hides later rows that start with the same
// letters. The pointer returned is into the table itself and stays valid; null means no option has
// this name.
template <size_t count>
const option_t* find_option(const option_t (&options)[count], std::string_view word)
{
    for (const option_t& option : options) {
        // The letters that must agree: the row's whole word when there is no prefix, else the
        // prefix alone.
        size_t letters = option.prefix == 0 ? option.word.size() : option.prefix;
        if (option.prefix == 0 ? same_word(word, option.word)
                               : word.size() >= letters && same_word(word.substr(0, letters), option.word.substr(0, letters)))
            return &option;
    }
    return nullptr;
}

// The commands of the compilers this layer knows, with nothing for a mirror
// to change beyond what it reads of them.
bool is_known_command(std::string_view name)
{
    // The set is built on the first call and its entries are lower case, hence the lower_case of
    // the name looked up. read_command asks only after its own branches have failed, to tell a
    // command it may ignore from one whose numbers must be reported.
    static const std::unordered_set<std::string> known = {
        "$cd", "$modelname", "$cdmaterials", "$pushd", "$popd", "$scale", "$root", "$controller", "$screenalign",
        "$model", "$collisionmodel", "$collisionjoints", "$collisiontext", "$body", "$bodygroup", "$animation",
        "$autocenter", "$sequence", "$append", "$prepend", "$continue", "$declaresequence", "$declareanimation",
        "$cmdlist", "$animblocksize", "$weightlist", "$defaultweightlist", "$ikchain", "$ikautoplaylock",
        "$eyeposition", "$illumposition", "$origin", "$upaxis", "$bbox", "$cbox", "$gamma", "$texturegroup",
        "$hgroup", "$hbox", "$hboxset", "$surfaceprop", "$jointsurfaceprop", "$contents", "$jointcontents",
        "$attachment", "$bonemerge", "$externaltextures", "$cliptotextures", "$renamebone", "$collapsebones",
        "$alwayscollapse", "$proceduralbones", "$skiptransition", "$calctransitions", "$staticprop", "$zbrush",
        "$realignbones", "$forcerealign", "$lod", "$shadowlod", "$poseparameter", "$heirarchy", "$hierarchy",
        "$insertbone", "$limitrotation", "$definebone", "$includemodel", "$opaque", "$mostlyopaque", "$keyvalues",
        "$obsolete", "$renamematerial", "$fakevta", "$noforcedfade", "$skipboneinbbox", "$forcephonemecrossfade",
        "$lockbonelengths", "$unlockbonelengths", "$lockdefinebones", "$unlockdefinebones",
        "$constantdirectionallight", "$minlod", "$bonesaveframe", "$ambientboost", "$jigglebone", "$sectionframes",
        "$maxeyedeflection", "$maxverts", "$allowactivityname", "$boneflexdriver", "$motionrollback",
        "$illumpositionattachment", "$centerbonesonverts", "$checkuv", "$collisionmodeltext", "$lodautocenter",
        "$noautodmxrules", "$nocollisionmodel"};
    return known.count(lower_case(name)) > 0;
}

// Holds what must outlast a single command while the model is filled. Files, animations and
// sequences refer to each other by index, since the lists they stand in grow as commands are read.
struct builder_t {
    const script_t& script;
    folder_names_t* names;
    model_t* model;
    // The placement in force, changed by $scale, $origin and $upaxis. It is copied when a file is
    // named, so a later $scale does not touch files named before it.
    placement_t state;
    // The name from the last $hboxset, empty before the first; each $hbox takes a copy.
    std::string hbox_set;
    // From a file's path, or from `?` and the lower-case name when it was not found, to its index
    // in model->files.
    std::unordered_map<std::string, uint32_t> files_by_key;
    std::unordered_map<std::string, uint32_t> animations_by_name;  // lower case; the first stays
    std::unordered_map<std::string, uint32_t> sequences;           // lower case: the first animation

    const qc_command_t& command(uint32_t index) const { return script.commands[index]; }

    // Notes a word that the mirror does not change. `word` is an index into the command's words,
    // or name_word for the command as a whole.
    void leave(untouched_t kind, uint32_t command, uint32_t word) { model->untouched.push_back({kind, command, word}); }

    // The file `word` of `command` names, with its role and placement:
    // its index in model->files.
    uint32_t name_file(file_role_t role, uint32_t command_index, uint32_t word, name_kind_t kind,
                       const placement_t& transform)
    {
        // Several namings may share one file entry; each keeps its own role, word and placement.
        const qc_command_t& command = this->command(command_index);
        const qc_word_t& name = command.words[word];
        // A procedural bones file is looked up without the folder in force at the command; the
        // other roles use it.
        std::string_view folder = role == file_role_t::procedural_bones ? std::string_view() : command.folder;
        resolved_t resolved = resolve_name(name.text, folder, kind, names);
        // A file found is known by its path; one not found, by the name looked for.
        std::string key = resolved.path;
        // The `?` keeps names of files not found apart from real paths, and lower case lets
        // `Arm.smd` and `arm.smd` share one entry while neither is found.
        if (resolved.found != found_t::found && resolved.found != found_t::unsupported) {
            key = lower_case(key);
            key.insert(key.begin(), '?');
        }
        // The index offered is the one the file gets if it is new; for a known key emplace changes
        // nothing and gives the index already stored. The key is a copy, so `resolved` can still
        // be moved from below.
        auto known = files_by_key.emplace(key, static_cast<uint32_t>(model->files.size()));
        if (known.second) {
            model->files.emplace_back();
            model->files.back().resolved = std::move(resolved);
        }
        model_file_t& file = model->files[known.first->second];
        // Added for a known file too, since the same file may be named twice under different
        // placements.
        file.namings.push_back({.role = role, .command = command_index, .word = word, .name = name, .transform = transform});
        // Only the first reference mesh named becomes the model's reference; a negative index
        // means there is none yet.
        if (role == file_role_t::reference_mesh && model->reference < 0)
            model->reference = static_cast<int32_t>(known.first->second);
        return known.first->second;
    }

    // An animation's placement is kept in the naming that made it, found by file and naming index.
    // The index must be that of a real animation, not no_animation. Use the reference before the
    // next name_file call, which may grow the lists it points into.
    placement_t& placement(uint32_t animation)
    {
        const animation_t& made = model->animations[animation];
        return model->files[made.file].namings[made.naming].transform;
    }

    // The animation starts with the placement in force, which name_file copies; its own options
    // change that copy later.
    uint32_t make_animation(std::string name, uint32_t command, uint32_t word)
    {
        auto index = static_cast<uint32_t>(model->animations.size());
        animation_t animation;
        animation.command = command;
        animation.file = name_file(file_role_t::animation, command, word, name_kind_t::source, state);
        // name_file has just appended this animation's naming, so it is the last one of the file,
        // even when the file was named before.
        animation.naming = static_cast<uint32_t>(model->files[animation.file].namings.size() - 1);
        // Must come before the name is moved from. An existing entry stays, so a second animation
        // of the same name gets an index but is not found by name.
        animations_by_name.emplace(lower_case(name), index);
        animation.name = std::move(name);
        model->animations.push_back(std::move(animation));
        return index;
    }

    // The numbers of words [first, first + count) of a command that are
    // there and are no braces, as a part; a number a macro or a variable
    // made is left alone.
    number_part_t part(uint32_t command_index, part_t kind, std::string key, uint32_t first, uint32_t count)
    {
        // The result may hold fewer numbers than `count`, when the words run out or a brace comes;
        // readers check the size before they index.
        const qc_command_t& command = this->command(command_index);
        number_part_t made;
        made.part = kind;
        made.key = std::move(key);
        // A line break does not stop this scan. Callers that must stay on a line work out `count`
        // beforehand.
        for (uint32_t k = first; k < first + count && k < command.words.size() && !is_brace(command.words[k]); ++k) {
            number_t number;
            number.word = k;
            // A word that is no number still takes its place, marked as not rewritable, so
            // numbers[k] always belongs to word first + k.
            bool readable = read_number(command.words[k], &number.value);
            number.rewritable = readable && command.words[k].from == word_from_t::text;
            // Reported only when it is a number: a macro's word that can't be read has no value
            // that a mirror would have to change.
            if (readable && !number.rewritable)
                leave(untouched_t::macro_number, command_index, k);
            made.numbers.push_back(number);
        }
        return made;
    }

    // The number words that follow `at` on its line, up to `most`.
    uint32_t numbers_after(uint32_t command_index, uint32_t at, uint32_t most) const
    {
        // Only counts; the caller passes the count on to part(). For `rotate 0 90 absolute` with
        // `most` 3 the result is 2, as the third word is no number.
        const qc_command_t& command = this->command(command_index);
        uint32_t count = 0;
        while (count < most && at + 1 + count < command.words.size()) {
            const qc_word_t& word = command.words[at + 1 + count];
            if (word.line_start || !is_number(word))
                break;
            ++count;
        }
        return count;
    }

    // Appends a command for the words [first, end) with a copy of the placement in force. The
    // reference returned is into model->numbers and holds only until the next command is added, so
    // callers fill in bones and parts at once; part() does not add to that list.
    number_command_t& add_numbers(number_kind_t kind, uint32_t command, uint32_t first, uint32_t end)
    {
        number_command_t made;
        made.kind = kind;
        made.command = command;
        made.first_word = first;
        made.end_word = end;
        made.state = state;
        model->numbers.push_back(std::move(made));
        return model->numbers.back();
    }

    // Records both place and text of a bone's name. A word that is absent or empty is skipped, so
    // callers may pass a fixed position without a check.
    void bone(number_command_t& numbers, uint32_t word)
    {
        const qc_command_t& command = this->command(numbers.command);
        if (word < command.words.size() && !command.words[word].text.empty())
            numbers.bones.push_back({word, command.words[word].text});
    }

    // For bone names that belong to no number command: only the position is kept, and a position
    // past the last word is ignored.
    void bone_word(uint32_t command, uint32_t word)
    {
        if (word < this->command(command).words.size())
            model->bone_words.push_back({command, word});
    }

    bool has_word(uint32_t command, uint32_t word) const { return word < this->command(command).words.size(); }

    // False for a word past the end, so an option can be tested for at the position after the last
    // word read.
    bool word_is(uint32_t command, uint32_t word, std::string_view text) const
    {
        return has_word(command, word) && same_word(this->command(command).words[word].text, text);
    }

    // The words after `at` on its line (none a brace), up to `most`: the end.
    uint32_t rest_of_line(uint32_t command_index, uint32_t at, uint32_t most = UINT32_MAX) const
    {
        // The word at `at` is not tested itself, so the result is at least at + 1. With `at` 4 and
        // `most` 3 the scan ends at 8, having taken words 5 to 7. Passing end - 1 as `at` carries
        // on right after the words already taken.
        const std::vector<qc_word_t>& words = command(command_index).words;
        uint32_t end = at + 1;
        while (end < words.size() && end - at - 1 < most && !words[end].line_start && !is_brace(words[end]))
            ++end;
        return end;
    }

    // A mesh's placement: what is in force, with the mesh's own `scale`
    // (the last) among the command's words [first, end).
    placement_t mesh_placement(uint32_t command_index, uint32_t first, uint32_t end) const
    {
        const std::vector<qc_word_t>& words = command(command_index).words;
        // The mesh's scale replaces the one in force and is not multiplied with it: under `$scale
        // 2`, a mesh with `scale 3` is placed with 3.
        placement_t mesh = state;
        // `scale` counts only when its value also lies before `end`, so a value beyond the mesh's
        // own words is not taken.
        for (uint32_t k = first; k + 1 < end; ++k)
            if (same_word(words[k].text, "scale") && read_number(words[k + 1], &mesh.scale))
                mesh.own_scale = true;
        return mesh;
    }

    void read_option(uint32_t command, uint32_t* at, const option_t& option, uint32_t animation);
    void read_sequence(uint32_t command, const std::string& name, bool appending, uint32_t append_to);
    void read_animation_options(uint32_t command, uint32_t first, uint32_t animation);
    void read_model_command(uint32_t command);
    void read_collision_block(uint32_t command);
    void read_jiggle_bone(uint32_t command);
    void read_command(uint32_t command);
};

// An option at `*at` and its words; `*at` then past them. Its effect on
// the placement of `animation` (no_animation: none).
void builder_t::read_option(uint32_t command_index, uint32_t* at, const option_t& option, uint32_t animation)
{
    const std::vector<qc_word_t>& words = command(command_index).words;
    uint32_t start = *at;
    // The option word and up to `args` words after it on its line; the cases below move `end`
    // further where the option has more.
    uint32_t end = rest_of_line(command_index, start, option.args);
    // Takes motion axes for as long as they last on the line, so their number need not be known
    // beforehand.
    auto more_controls = [&] {
        while (end < words.size() && !words[end].line_start && is_control(words[end].text))
            ++end;
    };
    switch (option.read) {
    case read_t::fixed:
        break;
    case read_t::controls:
        more_controls();
        break;
    case read_t::align:
        more_controls();
        // For `align walk x y 0 10` the end is first after `walk`, then after `y`, and this step
        // takes the two frames.
        end = rest_of_line(command_index, end - 1, 2);
        break;
    case read_t::walk_align:
        more_controls();
        end = rest_of_line(command_index, end - 1, 1);
        break;
    // Flags are taken until the first word that is none of them; that word is left for the caller
    // to read as an option or an animation of its own. `poseparameter` takes the word after it
    // along, so that the name isn't read as a flag.
    case read_t::blend_layer:
        while (end < words.size() && !words[end].line_start) {
            const std::string& flag = words[end].text;
            if (same_word(flag, "poseparameter"))
                end = rest_of_line(command_index, end, 1);
            else if (same_word(flag, "xfade") || same_word(flag, "spline") || same_word(flag, "noblend") ||
                     same_word(flag, "local"))
                ++end;
            else
                break;
        }
        break;
    case read_t::local_hierarchy:
        // `range` must stand on the option's own line, else it belongs to what follows.
        if (word_is(command_index, end, "range") && !words[end].line_start)
            end = rest_of_line(command_index, end, 4);
        break;
    case read_t::block:
        // The opening brace may stand on the next line, so line_start is not asked. The block ends
        // at the closing brace with the same depth as the opening one, which passes over nested
        // blocks.
        if (end < words.size() && is_open(words[end])) {
            uint16_t depth = words[end].depth;
            while (++end < words.size() && !(is_close(words[end]) && words[end].depth == depth)) {
            }
            // Steps past the closing brace if one was found; for a block that is not closed, `end`
            // is already the number of words.
            end += end < words.size();
        }
        break;
    case read_t::ik_rule: {
        end = rest_of_line(command_index, start, 2);
        // These two types have a name after them. In `ikrule rhand touch lhand` the end is start +
        // 3 after the type and start + 4 once the name is taken. The first test makes sure that
        // both chain and type were there.
        if (end == start + 3 && (word_is(command_index, start + 2, "touch") || word_is(command_index, start + 2, "attachment")))
            end = rest_of_line(command_index, end - 1, 1);
        // Built aside and not through add_numbers, since whether it is kept is known only after
        // its options are read.
        number_command_t rule;
        rule.kind = number_kind_t::ik_rule;
        rule.command = command_index;
        rule.animation = animation;
        rule.state = state;
        if (has_word(command_index, start + 1))
            rule.name = words[start + 1].text;
        // Each option with the number of words it takes.
        static const std::pair<std::string_view, uint32_t> rule_options[] = {
            {"height", 1}, {"target", 1}, {"range", 4},      {"floor", 1},      {"pad", 1},       {"radius", 1},
            {"contact", 1}, {"usesequence", 0}, {"usesource", 0}, {"fakeorigin", 3}, {"fakerotate", 3}, {"bone", 0}};
        while (end < words.size() && !words[end].line_start) {
            const std::pair<std::string_view, uint32_t>* found = nullptr;
            for (const auto& each : rule_options)
                if (same_word(words[end].text, each.first))
                    found = &each;
            if (!found)
                break;
            uint32_t option_end = rest_of_line(command_index, end, found->second);
            // Only fakeorigin and fakerotate take three words, so the count alone picks them out:
            // the first is an offset, the second angles. An entry with three words added to the
            // table would be read as angles here.
            if (found->second == 3)
                rule.parts.push_back(part(command_index, found->first == "fakeorigin" ? part_t::offset : part_t::angles,
                                          std::string(found->first), end + 1, 3));
            end = option_end;
        }
        // A rule without either of them has nothing for a mirror to change and leaves no number
        // command.
        if (!rule.parts.empty()) {
            rule.first_word = start;
            rule.end_word = end;
            model->numbers.push_back(std::move(rule));
        }
        break;
    }
    }
    *at = end;

    // Records the option's words with one part that starts right after the option word. The
    // effects below read their values from that part.
    auto numbers_of = [&](number_kind_t kind, part_t part_kind) -> number_command_t& {
        number_command_t& made = add_numbers(kind, command_index, start, end);
        made.animation = animation;
        made.parts.push_back(part(command_index, part_kind, "", start + 1, option.args));
        return made;
    };
    double values[3];
    // Fills `values` only for a part with exactly `count` words, and succeeds only if all are
    // numbers, so a placement takes an option whole or not at all. This differs from $origin,
    // which applies each number it can read.
    auto read_values = [&](const number_command_t& made, uint32_t count) {
        const std::vector<number_t>& numbers = made.parts[0].numbers;
        if (numbers.size() != count)
            return false;
        for (uint32_t k = 0; k < count; ++k)
            if (!read_number(words[numbers[k].word], &values[k]))
                return false;
        return true;
    };
    // Null for options of a sequence itself, of a $cmdlist, or of an animation that was only
    // declared. Their numbers are recorded all the same; only the change of a placement is left
    // out.
    placement_t* placed = animation == no_animation ? nullptr : &placement(animation);
    switch (option.effect) {
    case effect_t::none:
        break;
    case effect_t::origin: {
        const number_command_t& made = numbers_of(number_kind_t::animation_origin, part_t::offset);
        if (placed && read_values(made, 3)) {
            for (int k = 0; k < 3; ++k)
                placed->offset[k] = values[k];
            placed->own_origin = true;
        }
        break;
    }
    case effect_t::rotate: {
        const number_command_t& made = numbers_of(number_kind_t::animation_rotate, part_t::turn);
        if (placed && read_values(made, 1)) {
            // The turn about z is kept with 90 degrees added, as for the fourth number of $origin:
            // `rotate 0` gives 90 and `rotate -90` gives 0.
            placed->rotation[2] = values[0] + 90;
            // After `angles 10 20 30`, `rotate 0` changes only the last angle and leaves 10, 20,
            // 90. The mark stays at angles, as the first two still come from there.
            if (placed->own_rotation != own_rotation_t::angles)
                placed->own_rotation = own_rotation_t::rotate;
        }
        break;
    }
    case effect_t::angles: {
        const number_command_t& made = numbers_of(number_kind_t::animation_angles, part_t::angles);
        if (placed && read_values(made, 3)) {
            placed->rotation[0] = values[0];
            placed->rotation[1] = values[1];
            // Only the third angle gets the 90 degrees; `angles 0 0 0` gives 0, 0, 90.
            placed->rotation[2] = values[2] + 90;
            placed->own_rotation = own_rotation_t::angles;
        }
        break;
    }
    // Kept in animation_scale, apart from the $scale in force, which stays as it was copied. No
    // number command is made for it.
    case effect_t::scale:
        if (placed && has_word(command_index, start + 1) && read_number(words[start + 1], &values[0])) {
            placed->animation_scale = values[0];
            placed->own_scale = true;
        }
        break;
    // The first word is a bone and the next three are angles. They are recorded for the animation
    // but do not change its placement.
    case effect_t::counter_rotate_to: {
        number_command_t& made = add_numbers(number_kind_t::counter_rotate_to, command_index, start, end);
        made.animation = animation;
        bone(made, start + 1);
        made.parts.push_back(part(command_index, part_t::angles, "", start + 2, 3));
        break;
    }
    case effect_t::key_values:
        leave(untouched_t::key_values, command_index, start);
        break;
    }
    if (option.read == read_t::local_hierarchy) {
        bone_word(command_index, start + 1);
        bone_word(command_index, start + 2);
    }
}

void builder_t::read_animation_options(uint32_t command_index, uint32_t first, uint32_t animation)
{
    const std::vector<qc_word_t>& words = command(command_index).words;
    // Words that are no option, braces among them, are passed one at a time. read_option moves
    // `at` by at least one word, so the loop comes to an end.
    for (uint32_t at = first; at < words.size();) {
        const option_t* option = find_option(animation_options, words[at].text);
        if (option && !is_brace(words[at]))
            read_option(command_index, &at, *option, animation);
        else
            ++at;
    }
}

// ParseSequence: each word a sequence's option; else, after the first
// animation, an option of that animation; else an animation, an earlier
// one by its name or a file. Later files of the sequence take the first
// one's placement. `appending`: an $append, $prepend or $continue, whose
// options change `append_to`, the sequence's first animation.
void builder_t::read_sequence(uint32_t command_index, const std::string& name, bool appending, uint32_t append_to)
{
    const std::vector<qc_word_t>& words = command(command_index).words;
    // The sequence's animations in the order named; an entry is no_animation when the name was
    // only declared.
    std::vector<uint32_t> animations;
    // Runs parallel to `animations`: true where the animation was made here from a file, false
    // where an earlier one was used by name.
    std::vector<bool> implied;
    // Word 0 is the sequence's name.
    for (uint32_t at = 1; at < words.size();) {
        const qc_word_t& word = words[at];
        if (is_brace(word)) {
            ++at;
            continue;
        }
        // Takes up to three words after it on its line, so that they aren't read as options or
        // animation names below.
        if (same_word(word.text, "event")) {
            uint32_t end = rest_of_line(command_index, at, 3);
            at = end;
            continue;
        }
        // Must come before the animation options: `snap` and `post` stand in both tables, and here
        // the sequence's meaning wins.
        if (const option_t* option = find_option(sequence_options, word.text)) {
            read_option(command_index, &at, *option, no_animation);
            continue;
        }
        if (word.text.size() >= 4 && same_word(std::string_view(word.text).substr(0, 4), "act_")) {
            at = rest_of_line(command_index, at, 1);
            continue;
        }
        // Before the first animation these words are not options, so a file may have such a name.
        // Afterwards they change the first animation, even when they stand behind a second one.
        if (appending || !animations.empty()) {
            if (const option_t* option = find_option(animation_options, word.text)) {
                read_option(command_index, &at, *option, appending ? append_to : animations[0]);
                continue;
            }
        }
        // In an $append a word that is no option is passed over and names no new animation.
        // Otherwise only an unquoted number is passed; a quoted one may be a name.
        if (appending || (!word.quoted && is_number(word))) {
            ++at;
            continue;
        }
        // The name of an earlier animation goes before a file of the same name. Such a use is
        // recorded in animation_uses and names no file.
        auto earlier = animations_by_name.find(lower_case(word.text));
        if (earlier != animations_by_name.end()) {
            model->animation_uses.push_back({command_index, at, earlier->second});
            animations.push_back(earlier->second);
            implied.push_back(false);
        } else {
            // `$sequence idle idle_file` makes the animation `@idle`. Further files of the
            // sequence get the same name, and a lookup by it finds the first.
            animations.push_back(make_animation("@" + name, command_index, at));
            implied.push_back(true);
        }
        ++at;
    }
    if (appending)
        return;
    // An entry that is already there stays. A sequence without animations is still entered, so
    // that an $append finds it and its options are read without a placement.
    sequences.emplace(lower_case(name), animations.empty() ? no_animation : animations[0]);
    if (animations.empty() || animations[0] == no_animation)
        return;
    // Done after all words are read, since an option behind the second file still changes the
    // first: in `$sequence s a b scale 2` both end up with scale 2. Animations used by name keep
    // their own placement.
    for (size_t k = 1; k < animations.size(); ++k) {
        if (!implied[k])
            continue;
        placement_t& later = placement(animations[k]);
        const placement_t& first_placed = placement(animations[0]);
        for (int axis = 0; axis < 3; ++axis) {
            later.offset[axis] = first_placed.offset[axis];
            later.rotation[axis] = first_placed.rotation[axis];
        }
        // `scale` and `up_axis` need no copy: both animations were made in this command, under the
        // same placement in force.
        later.animation_scale = first_placed.animation_scale;
        later.own_origin = first_placed.own_origin;
        later.own_rotation = first_placed.own_rotation;
        later.own_scale = first_placed.own_scale;
    }
}

// $model NAME FILE [studio options] [{ ... }]: the mesh, then its flex
// files, eyeballs and eyelids (a flex's file stands in the command only
// outside its block).
void builder_t::read_model_command(uint32_t command_index)
{
    const std::vector<qc_word_t>& words = command(command_index).words;
    auto size = static_cast<uint32_t>(words.size());
    // Finds the opening brace. The words from 2 up to it are the mesh's own options, and the loop
    // over flexes starts there.
    uint32_t at = 2;
    while (at < size && !is_open(words[at]))
        ++at;
    if (size > 1)
        name_file(file_role_t::reference_mesh, command_index, 1, name_kind_t::source, mesh_placement(command_index, 2, at));
    auto flex_file = [&](uint32_t word) {
        if (word < size && !is_brace(words[word]))
            name_file(file_role_t::flex_vta, command_index, word, name_kind_t::vta, state);
    };
    // A flex's options: its split is the compiler's to take.
    auto flex_options = [&](uint32_t from) {
        // Runs to the end of the line or a brace, noting the value after each `split`, and returns
        // where the caller goes on.
        uint32_t end = from;
        while (end < size && !words[end].line_start && !is_brace(words[end])) {
            if (same_word(words[end].text, "split") && end + 1 < size)
                leave(untouched_t::flex_split, command_index, end + 1);
            ++end;
        }
        return end;
    };
    // A flex's file stands after it outside the block only; flexpair's
    // second word is its split.
    struct flex_word_t {
        std::string_view word;
        // Both are counted from the flex word. In `flexpair smile 0.5 file` the split is at 2 and
        // the file at 3; a split of 0 means that the word has none.
        uint32_t file;
        uint32_t split;
    };
    static constexpr flex_word_t flex_words[] = {{"flex", 2, 0}, {"flexpair", 3, 2}, {"defaultflex", 1, 0}};
    while (at < size) {
        const qc_word_t& word = words[at];
        const flex_word_t* flex = nullptr;
        for (const flex_word_t& each : flex_words)
            if (same_word(word.text, each.word))
                flex = &each;
        if (flex) {
            if (flex->split != 0 && at + flex->split < size)
                leave(untouched_t::flex_split, command_index, at + flex->split);
            // Within the block the file comes from a `flexfile` line, so the word at this position
            // is not taken for one.
            if (word.depth == 0)
                flex_file(at + flex->file);
            at = flex_options(at + 1);
        } else if (same_word(word.text, "eyeball")) {
            leave(untouched_t::eyeball, command_index, at);
            at = rest_of_line(command_index, at, 10);
        } else if (same_word(word.text, "eyelid")) {
            leave(untouched_t::eyelid, command_index, at);
            // The file is at a fixed position, in the block too, unlike that of a flex. The rest
            // of the line may hold a split, so it is read as flex options.
            flex_file(at + 2);
            at = flex_options(at + 1);
        } else if (same_word(word.text, "flexfile")) {
            flex_file(at + 1);
            at += 2;
        } else if (same_word(word.text, "mouth")) {
            leave(untouched_t::unknown_numbers, command_index, at);
            bone_word(command_index, at + 3);
            at = rest_of_line(command_index, at, 6);
        } else if (same_word(word.text, "flexcontroller") || same_word(word.text, "localvar") ||
                   (!word.quoted && !word.text.empty() && word.text[0] == '%')) {
            // The whole line is passed, so that a name or an expression in it is not read as one
            // of the words above.
            at = rest_of_line(command_index, at);
        } else {
            ++at;
        }
    }
}

// A $collisionmodel's or $collisionjoints' block: its commands, each with
// the words on its line.
void builder_t::read_collision_block(uint32_t command_index)
{
    const std::vector<qc_word_t>& words = command(command_index).words;
    auto size = static_cast<uint32_t>(words.size());
    // Word 0 is the mesh, which read_command has already named.
    for (uint32_t at = 1; at < size;) {
        const qc_word_t& word = words[at];
        // Only words directly in the block that start with `$` are commands; words of deeper
        // blocks and stray values are passed over.
        if (word.depth != 1 || word.text.empty() || word.text[0] != '$') {
            ++at;
            continue;
        }
        uint32_t end = rest_of_line(command_index, at);
        if (same_word(word.text, "$jointconstrain")) {
            number_command_t& made = add_numbers(number_kind_t::joint_constrain, command_index, at, end);
            bone(made, at + 1);
            std::string axis = has_word(command_index, at + 2) ? lower_case(words[at + 2].text) : std::string();
            // Up to two numbers from the fifth word on, counted within the line because part()
            // would run on past it. With the command at word 1, `$jointconstrain leg x limit -30
            // 30 0` has its end at 8: words 5 and 6 make the range and word 7 the friction.
            if (end > at + 4)
                made.parts.push_back(part(command_index, part_t::range, axis, at + 4, std::min(end - at - 4, 2u)));
            if (end > at + 6)
                made.parts.push_back(part(command_index, part_t::friction, axis, at + 6, 1));
        } else if (same_word(word.text, "$masscenter")) {
            number_command_t& made = add_numbers(number_kind_t::mass_center, command_index, at, end);
            made.parts.push_back(part(command_index, part_t::position, "", at + 1, 3));
        } else if (same_word(word.text, "$jointmerge") || same_word(word.text, "$jointcollide")) {
            bone_word(command_index, at + 1);
            bone_word(command_index, at + 2);
        } else {
            // These name a single bone, in the word after the command.
            for (std::string_view each : {"$rootbone", "$jointskip", "$jointinertia", "$jointdamping",
                                          "$jointrotdamping", "$jointmassbias", "$animatedfriction"})
                if (same_word(word.text, each))
                    bone_word(command_index, at + 1);
        }
        at = end;
    }
}

// $jigglebone BONE { ... }: every constraint's range.
void builder_t::read_jiggle_bone(uint32_t command_index)
{
    const std::vector<qc_word_t>& words = command(command_index).words;
    auto size = static_cast<uint32_t>(words.size());
    // The reference is kept through the loop below, which is sound only because nothing there adds
    // another number command.
    number_command_t& made = add_numbers(number_kind_t::jiggle_bone, command_index, 0, size);
    bone(made, 0);
    if (size > 0)
        made.name = words[0].text;
    for (uint32_t at = 1; at < size; ++at) {
        const std::string& word = words[at].text;
        bool pair = false;
        for (std::string_view each :
             {"pitch_constraint", "yaw_constraint", "left_constraint", "up_constraint", "forward_constraint"})
            pair = pair || same_word(word, each);
        if (pair || same_word(word, "angle_constraint")) {
            // The constraint's name is the key, which tells the several ranges of one bone apart.
            // angle_constraint has a single number, recorded as a limit.
            made.parts.push_back(part(command_index, pair ? part_t::range : part_t::limit, lower_case(word), at + 1,
                                      pair ? 2 : 1));
            // Passes over the numbers; the loop's own step passes the keyword.
            at += pair ? 2 : 1;
        }
    }
}

void builder_t::read_command(uint32_t index)
{
    const qc_command_t& command = this->command(index);
    const std::vector<qc_word_t>& words = command.words;
    auto size = static_cast<uint32_t>(words.size());
    // Command names are compared in lower case throughout, so `$Origin` and `$origin` are the
    // same.
    std::string name = lower_case(command.name.text);
    double value = 0;
    // Records the whole command, words [0, size), with the placement in force at that moment.
    auto whole = [&](number_kind_t kind) -> number_command_t& { return add_numbers(kind, index, 0, size); };

    if (name == "$scale") {
        if (size > 0 && read_number(words[0], &value))
            state.scale = value;
    } else if (name == "$origin") {
        // Recorded before the state changes, so the command's own copy holds the placement that
        // was in force before it.
        number_command_t& made = whole(number_kind_t::origin);
        made.parts.push_back(part(index, part_t::offset, "", 0, 3));
        if (size > 3 && is_number(words[3]))
            made.parts.push_back(part(index, part_t::turn, "", 3, 1));
        // Each coordinate that can be read takes effect by itself; the others keep their earlier
        // value.
        for (uint32_t k = 0; k < 3 && k < size; ++k)
            if (read_number(words[k], &value))
                state.offset[k] = value;
        // As for an animation's rotate: `$origin 0 0 10 90` gives offset 0, 0, 10 and a turn of
        // 180 about z. Without a fourth number the earlier turn stays.
        if (size > 3 && read_number(words[3], &value))
            state.rotation[2] = value + 90;
    } else if (name == "$upaxis") {
        static const std::pair<std::string_view, up_axis_t> axes[] = {
            {"x", up_axis_t::x},  {"-x", up_axis_t::minus_x}, {"y", up_axis_t::y},
            {"-y", up_axis_t::minus_y}, {"z", up_axis_t::z},  {"-z", up_axis_t::minus_z}};
        for (const auto& axis : axes)
            if (size > 0 && same_word(words[0].text, axis.first)) {
                state.up_axis = axis.second;
                // y and -y turn 90 and -90 degrees about x, x and -x the same about y; z and -z
                // set both angles to 0 and differ only in up_axis. The turn about z is left as
                // $origin set it.
                bool about_x = axis.second == up_axis_t::y || axis.second == up_axis_t::minus_y;
                bool about_y = axis.second == up_axis_t::x || axis.second == up_axis_t::minus_x;
                double turn = axis.second == up_axis_t::minus_x || axis.second == up_axis_t::minus_y ? -90 : 90;
                state.rotation[0] = about_x ? turn : 0;
                state.rotation[1] = about_y ? turn : 0;
            }
    } else if (name == "$body") {
        if (size > 1)
            name_file(file_role_t::reference_mesh, index, 1, name_kind_t::source, mesh_placement(index, 2, size));
    } else if (name == "$model") {
        read_model_command(index);
    } else if (name == "$bodygroup") {
        // Word 0 is the group's name. Each `studio` is followed by a mesh, whose own scale is
        // looked for only on the rest of its line.
        for (uint32_t k = 1; k + 1 < size; ++k)
            if (same_word(words[k].text, "studio") && !is_brace(words[k + 1])) {
                name_file(file_role_t::reference_mesh, index, k + 1, name_kind_t::source,
                          mesh_placement(index, k + 2, rest_of_line(index, k + 1)));
            }
    } else if (name == "$lod" || name == "$shadowlod") {
        for (uint32_t k = 0; k < size; ++k) {
            // `replacemodel` is followed by two names, and the second is the file taken here.
            if (same_word(words[k].text, "replacemodel") && k + 2 < size && !is_brace(words[k + 2]))
                name_file(file_role_t::lod_mesh, index, k + 2, name_kind_t::smd, state);
            else if (same_word(words[k].text, "replacebone") || same_word(words[k].text, "bonetreecollapse"))
                bone_word(index, k + 1);
        }
    } else if (name == "$collisionmodel" || name == "$collisionjoints") {
        // This placement is provisional: read_model replaces most of it with the first
        // animation's, if there is one. Without a mesh word the block is still read.
        if (size > 0 && !is_brace(words[0]))
            name_file(file_role_t::physics_mesh, index, 0, name_kind_t::smd, state);
        read_collision_block(index);
    } else if (name == "$sequence") {
        if (size > 0)
            read_sequence(index, words[0].text, false, no_animation);
    } else if (name == "$animation") {
        if (size > 1) {
            uint32_t made = make_animation(words[0].text, index, 1);
            read_animation_options(index, 2, made);
        }
    } else if (name == "$append" || name == "$prepend" || name == "$continue") {
        if (size > 0) {
            std::string target = lower_case(words[0].text);
            auto sequence = sequences.find(target);
            // A sequence's name goes before an animation's. For a sequence the options change its
            // first animation; a name that is neither is passed over.
            if (sequence != sequences.end()) {
                read_sequence(index, words[0].text, true, sequence->second);
            } else {
                auto animation = animations_by_name.find(target);
                if (animation != animations_by_name.end())
                    read_animation_options(index, 1, animation->second);
            }
        }
    } else if (name == "$declaresequence") {
        if (size > 0)
            sequences.emplace(lower_case(words[0].text), no_animation);
    } else if (name == "$declareanimation") {
        if (size > 0)
            animations_by_name.emplace(lower_case(words[0].text), no_animation);
    } else if (name == "$cmdlist") {
        // The options belong to no animation here, so their numbers are recorded but no placement
        // changes.
        read_animation_options(index, 1, no_animation);
    } else if (name == "$proceduralbones") {
        if (size > 0) {
            name_file(file_role_t::procedural_bones, index, 0, name_kind_t::exact, state);
            leave(untouched_t::procedural_bones, index, 0);
        }
    } else if (name == "$includemodel") {
        if (size > 0)
            model->compiled_models.push_back({index, 0});
    } else if (name == "$fakevta") {
        for (uint32_t k = 1; k + 1 < size; ++k)
            if (same_word(words[k].text, "appendvta") && !is_brace(words[k + 1]))
                name_file(file_role_t::flex_vta, index, k + 1, name_kind_t::vta, state);
    } else if (name == "$definebone") {
        number_command_t& made = whole(number_kind_t::define_bone);
        bone(made, 0);
        bone(made, 1);
        if (size > 0)
            made.name = words[0].text;
        // The numbers start at word 2, or at 3 when word 2 is another name. For `$definebone hand
        // arm 0 0 0 0 0 0` the position is words 2 to 4 and the angles words 5 to 7.
        uint32_t at = size > 2 && !is_number(words[2]) ? 3 : 2;
        made.parts.push_back(part(index, part_t::position, "", at, 3));
        made.parts.push_back(part(index, part_t::angles, "", at + 3, 3));
        // The fixup is taken only when all six of its numbers can be there: with `at` 2, that
        // needs 14 words.
        if (size >= at + 12) {
            made.parts.push_back(part(index, part_t::fixup_position, "", at + 6, 3));
            made.parts.push_back(part(index, part_t::fixup_angles, "", at + 9, 3));
        }
    } else if (name == "$attachment") {
        number_command_t& made = whole(number_kind_t::attachment);
        if (size > 0)
            made.name = words[0].text;
        bone(made, 1);
        made.parts.push_back(part(index, part_t::position, "", 2, 3));
        // Options follow the name, the bone and the three numbers of the position. `absolute`,
        // `rotate` and `x_and_z_axes` each set the frame anew, so the last one counts.
        for (uint32_t k = 5; k < size; ++k) {
            const std::string& word = words[k].text;
            if (same_word(word, "absolute")) {
                made.absolute = true;
                made.frame = attachment_frame_t::absolute;
                made.frame_part = -1;
            } else if (same_word(word, "rigid")) {
                made.rigid = true;
            } else if (same_word(word, "world_align")) {
                made.world_align = true;
            } else if (same_word(word, "rotate") || same_word(word, "x_and_z_axes")) {
                bool rotate = same_word(word, "rotate");
                uint32_t count = numbers_after(index, k, rotate ? 3 : 6);
                made.parts.push_back(part(index, rotate ? part_t::angles : part_t::x_and_z_axes, "", k + 1, count));
                made.frame = rotate ? attachment_frame_t::rotate : attachment_frame_t::axes;
                // The part is remembered by its index, since an earlier `rotate` may have left a
                // part of the same kind, which a search by kind would find first.
                made.frame_part = static_cast<int32_t>(made.parts.size() - 1);
                made.frame_word = k;
                // Skips the numbers just taken; the loop's own step passes the keyword.
                k += count;
            }
        }
    } else if (name == "$hbox") {
        // The words are group, bone, three mins, three maxs and, if there is a ninth, a name.
        number_command_t& made = whole(number_kind_t::hbox);
        made.set = hbox_set;
        bone(made, 1);
        if (size > 8)
            made.name = words[8].text;
        made.parts.push_back(part(index, part_t::group, "", 0, 1));
        made.parts.push_back(part(index, part_t::mins, "", 2, 3));
        made.parts.push_back(part(index, part_t::maxs, "", 5, 3));
    } else if (name == "$hboxset") {
        hbox_set = size > 0 ? words[0].text : std::string();
        whole(number_kind_t::hbox_set).name = hbox_set;
    } else if (name == "$bbox" || name == "$cbox") {
        number_command_t& made = whole(name == "$bbox" ? number_kind_t::bbox : number_kind_t::cbox);
        made.parts.push_back(part(index, part_t::mins, "", 0, 3));
        made.parts.push_back(part(index, part_t::maxs, "", 3, 3));
    } else if (name == "$eyeposition" || name == "$illumposition") {
        number_command_t& made =
            whole(name == "$eyeposition" ? number_kind_t::eye_position : number_kind_t::illum_position);
        made.parts.push_back(part(index, part_t::position, "", 0, 3));
        if (name == "$illumposition")
            bone(made, 3);
    } else if (name == "$ikchain") {
        number_command_t& made = whole(number_kind_t::ik_chain);
        if (size > 0)
            made.name = words[0].text;
        bone(made, 1);
        for (uint32_t k = 2; k < size; ++k) {
            std::string word = lower_case(words[k].text);
            // A knee or center has three numbers, the other options and the axes one. The key is
            // the lower-case word, so options of the same part kind can be told apart.
            if (word == "knee" || word == "center") {
                made.parts.push_back(part(index, word == "knee" ? part_t::knee : part_t::center, word, k + 1, 3));
                k += 3;
            } else if (word == "height" || word == "pad" || word == "floor" || is_control(word)) {
                made.parts.push_back(part(index, part_t::option, word, k + 1, 1));
                k += 1;
            }
        }
    } else if (name == "$jigglebone") {
        read_jiggle_bone(index);
    } else if (name == "$collisiontext") {
        leave(untouched_t::collision_text, index, name_word);
    } else if (name == "$keyvalues") {
        leave(untouched_t::key_values, index, name_word);
    } else if (name == "$controller" || name == "$forcerealign") {
        bone_word(index, name == "$controller" ? 1 : 0);
        leave(untouched_t::unknown_numbers, index, name_word);
    } else if (name == "$bonemerge" || name == "$alwayscollapse" || name == "$jointsurfaceprop" ||
               name == "$jointcontents" || name == "$limitrotation" || name == "$root" || name == "$screenalign" ||
               name == "$bonesaveframe" || name == "$renamebone") {
        bone_word(index, 0);
    } else if (name == "$hierarchy" || name == "$heirarchy") {
        bone_word(index, 0);
        bone_word(index, 1);
    } else if (name == "$weightlist") {
        // In the list's own block, a word that is neither a number nor `posweight` is a bone's
        // name. Word 0 names the list itself.
        for (uint32_t k = 1; k < size; ++k)
            if (words[k].depth == 1 && !is_brace(words[k]) && !is_number(words[k]) &&
                !same_word(words[k].text, "posweight"))
                bone_word(index, k);
    } else if (!is_known_command(name)) {
        // An unknown command with a number in it may hold something a mirror should change, so it
        // is reported, once however many numbers it has.
        for (uint32_t k = 0; k < size; ++k)
            if (is_number(words[k])) {
                leave(untouched_t::unknown_numbers, index, name_word);
                break;
            }
    }
}

}  // namespace

bool has_role(const model_file_t& file, file_role_t role)
{
    for (const file_naming_t& naming : file.namings)
        if (naming.role == role)
            return true;
    return false;
}

// Gives the first part of that kind. Where a command may have several, as a jiggle bone has
// ranges, the key must be compared too. The pointer is into the command and is valid only as long
// as its parts are unchanged.
const number_part_t* find_part(const number_command_t& command, part_t part)
{
    for (const number_part_t& each : command.parts)
        if (each.part == part)
            return &each;
    return nullptr;
}

// Turns a recorded $attachment into plain values. False when the position has fewer than three
// numbers or the axes fewer than six; the attachment may then be partly filled.
bool read_attachment(const number_command_t& command, attachment_t* attachment)
{
    *attachment = {};
    const number_part_t* position = find_part(command, part_t::position);
    if (!position || position->numbers.size() < 3)
        return false;
    for (size_t k = 0; k < 3; ++k)
        attachment->position[k] = position->numbers[k].value;
    attachment->absolute = command.absolute;
    attachment->world_align = command.world_align;
    attachment->frame = command.frame;
    // Uses the rotation in force when the command was read, not the one at the script's end.
    euler_rotation(command.state.rotation, attachment->line_rotation);
    // Null when no frame was given or `absolute` came last. read_command sets `frame` to rotate or
    // axes only together with frame_part, and the branches below rely on that when they use the
    // pointer unchecked.
    const number_part_t* frame =
        command.frame_part >= 0 ? &command.parts[static_cast<size_t>(command.frame_part)] : nullptr;
    if (attachment->frame == attachment_frame_t::rotate) {
        // Fewer than three numbers are allowed here; the angles not given keep their value from
        // the reset above.
        for (size_t k = 0; k < 3 && k < frame->numbers.size(); ++k)
            attachment->rotate[k] = frame->numbers[k].value;
    } else if (attachment->frame == attachment_frame_t::axes) {
        // All six are needed: the first three are the x axis, the last three the z axis.
        if (frame->numbers.size() < 6)
            return false;
        for (size_t k = 0; k < 3; ++k) {
            attachment->x_axis[k] = frame->numbers[k].value;
            attachment->z_axis[k] = frame->numbers[3 + k].value;
        }
    }
    return true;
}

// Returns 0, or -1 when memory runs out; the model may then be partly filled and should not be
// used.
int read_model(const script_t& script, folder_names_t* names, model_t* model)
{
    try {
        *model = {};
        builder_t builder{script, names, model, {}, {}, {}, {}, {}};
        // Included scripts are entered first, under their path, the same key name_file uses for a
        // file found. A script that a command names as well thus gets one entry with both namings.
        for (uint32_t k = 0; k < script.includes.size(); ++k) {
            const script_include_t& included = script.includes[k];
            const script_file_t& file = script.files[included.file];
            auto known = builder.files_by_key.emplace(file.path, static_cast<uint32_t>(model->files.size()));
            if (known.second) {
                model->files.emplace_back();
                model->files.back().resolved.found = found_t::found;
                model->files.back().resolved.place = file.place;
                model->files.back().resolved.path = file.path;
                model->files.back().resolved.extension = lower_case(name_extension(file.path));
            }
            file_naming_t naming;
            naming.role = file_role_t::included_script;
            // An index into script.includes, not a word of a command, as for the other roles.
            naming.word = k;
            naming.name = included.name;
            model->files[known.first->second].namings.push_back(std::move(naming));
        }
        // In script order, as each command may depend on the placement, hitbox set and names left
        // by those before it.
        for (uint32_t k = 0; k < script.commands.size(); ++k)
            builder.read_command(k);
        // A physics mesh is placed as the first animation.
        if (!model->animations.empty())
            for (model_file_t& file : model->files)
                for (file_naming_t& naming : file.namings)
                    if (naming.role == file_role_t::physics_mesh) {
                        // Taken only now because options of a later $append may still change the
                        // first animation. The scales are not copied, so the mesh keeps the $scale
                        // in force where it was named.
                        const placement_t& first = builder.placement(0);
                        naming.placed_by = 0;
                        for (int axis = 0; axis < 3; ++axis) {
                            naming.transform.offset[axis] = first.offset[axis];
                            naming.transform.rotation[axis] = first.rotation[axis];
                        }
                        naming.transform.up_axis = first.up_axis;
                        naming.transform.own_origin = first.own_origin;
                        naming.transform.own_rotation = first.own_rotation;
                    }
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // namespace smd_internal
