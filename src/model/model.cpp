// A whole model mirrored from its compile script. See model.h.
#include "model/model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string_view>

#include "lines/fields.h"
#include "model/rewrite.h"
#include "skeleton/compiled.h"
#include "skeleton/nodes.h"
#include "skeleton/pairing.h"
#include "skeleton/rest_pose.h"
#include "skeleton/transform.h"

namespace smd_internal {

namespace {

// A reference mesh and the $definebone lines agree within this (units, and
// the rotation's entries, about radians).
constexpr double agreement = 1e-4;

// Copies the first `count` values of a part into `values`, or returns false and writes nothing
// when the part is null or holds fewer. A null is accepted so that callers can hand over
// find_part's answer unchecked; a true result therefore also tells them that the part may be
// dereferenced, which set_values relies on.
bool values_of(const number_part_t* part, size_t count, double* values)
{
    if (!part || part->numbers.size() < count)
        return false;
    for (size_t k = 0; k < count; ++k)
        values[k] = part->numbers[k].value;
    return true;
}

// ---- Roles and modes --------------------------------------------------------

// The role a file is written in when the script names it in several: the
// strongest, a mesh before an animation.
file_role_t main_role(const model_file_t& file)
{
    // Earlier entries win: a file that both a $model and a $sequence name is written as a
    // reference mesh. The role chosen here also sorts the files into meshes and animations when
    // read_bind_pose fills in bones.
    static constexpr file_role_t order[] = {file_role_t::reference_mesh, file_role_t::lod_mesh,
                                            file_role_t::physics_mesh,   file_role_t::flex_vta,
                                            file_role_t::animation,      file_role_t::procedural_bones,
                                            file_role_t::included_script};
    for (file_role_t role : order)
        if (has_role(file, role))
            return role;
    return file_role_t::animation;
}

const char* role_name(file_role_t role)
{
    switch (role) {
    case file_role_t::reference_mesh: return "reference mesh";
    case file_role_t::lod_mesh: return "LOD mesh";
    case file_role_t::physics_mesh: return "physics mesh";
    case file_role_t::animation: return "animation";
    case file_role_t::flex_vta: return "vertex animation";
    case file_role_t::procedural_bones: return "procedural bones";
    default: return "included script";
    }
}

bool is_mesh(file_role_t role)
{
    return role == file_role_t::reference_mesh || role == file_role_t::lod_mesh || role == file_role_t::physics_mesh;
}

// The order of the tests matters: same_skeleton wins when both options are set, and the role
// counts only when neither is.
const char* mode_name(file_role_t role, const smd_options_t& options)
{
    if (options.same_skeleton)
        return "mirrored onto the same skeleton";
    if (options.skeleton)
        return "mirrored with --skeleton";
    return is_mesh(role) ? "mirrored (its skeleton as it was)" : "copied unchanged (--skeleton mirrors it)";
}

// ---- Where things are said --------------------------------------------------

struct spot_t {
    uint32_t file;
    uint32_t line;
    // Orders by file first, then line. places_text depends on this, since it takes the places of
    // one file as one unbroken run of the set. Two words on the same line compare equal and so are
    // said once.
    bool operator<(const spot_t& other) const
    {
        return file != other.file ? file < other.file : line < other.line;
    }
};

// "model.qc line 3", "model.qc lines 3, 5; setup.qci line 2", the first
// few of many and how many more.
std::string places_text(const script_t& script, const std::set<spot_t>& places)
{
    // The limit counts places over the whole text, not for each file. With ten places in one file,
    // eight line numbers are written, then `said` is 8 and the text ends with " and 2 more".
    constexpr size_t most_said = 8;
    size_t said = 0;
    std::string text;
    for (auto at = places.begin(); at != places.end();) {
        auto end = at;
        size_t lines = 0;
        // Finds the end of this file's run before writing anything, because the choice between
        // "line" and "lines" needs the number of places in it.
        while (end != places.end() && end->file == at->file) {
            ++end;
            ++lines;
        }
        text += (text.empty() ? "" : "; ") + script.files[at->file].path + (lines == 1 ? " line " : " lines ");
        for (auto each = at; each != end; ++each, ++said) {
            if (said == most_said) {
                text += " and " + std::to_string(places.size() - said) + " more";
                return text;
            }
            text += (each == at ? "" : ", ") + std::to_string(each->line);
        }
        at = end;
    }
    return text;
}

spot_t place_of(const qc_word_t& word) { return {word.file, word.line}; }

// What the mirror leaves as it was, one warning for each kind.
enum class left_t : uint8_t {
    eyeball,
    eyelid,
    flex_split,
    procedural_bones,
    macro_number,
    unknown_numbers,
    collision_text,
    key_values,
    jiggle_along_z,
    unknown_bone,
    compiled_model,
    enlarged_box,
    count
};

// Indexed by left_t, so the entries must stand in the enum's order. A new kind needs its words at
// the same position here: a missing entry at the end would compile and leave a null pointer for
// say_left.
constexpr const char* left_words[static_cast<size_t>(left_t::count)] = {
    "eyeballs left as they are (the compiler fixes each eye's forward and up)",
    "eyelids left as they are",
    "flex splits left as they are (each side of the vertex animation is told by its x)",
    "procedural bones copied unchanged (their helpers are not mirrored)",
    "numbers that a macro or a variable makes cannot be rewritten in place: those commands left as they are",
    "numbers the tool does not know how to mirror, left as they are",
    "$collisiontext copied unchanged",
    "key values copied unchanged",
    "jiggle bones cannot be mirrored in z (their tips would point back), left as they are",
    "commands on bones that the rest pose lacks, left as they are",
    "$includemodel names another compiled model, whose animations are not mirrored",
    "boxes made larger to hold their mirror (their frames are not at right angles to the plane)",
};

left_t left_of(untouched_t kind)
{
    switch (kind) {
    case untouched_t::eyeball: return left_t::eyeball;
    case untouched_t::eyelid: return left_t::eyelid;
    case untouched_t::flex_split: return left_t::flex_split;
    case untouched_t::procedural_bones: return left_t::procedural_bones;
    case untouched_t::macro_number: return left_t::macro_number;
    case untouched_t::collision_text: return left_t::collision_text;
    case untouched_t::key_values: return left_t::key_values;
    default: return left_t::unknown_numbers;
    }
}

// ---- The bones --------------------------------------------------------------

// The rest pose the script's geometry is placed on: the compiler's bind
// pose, the $definebone lines over the reference mesh's first frame (or
// --rest's), in pose space (a file's numbers times its scale); and each
// bone's rest transform there.
struct bones_t {
    // The four vectors run in parallel: index k is the same bone in each, and `pair` holds the
    // index of its partner. `names` holds views, which own no text, so read_bind_pose takes them
    // only after the last bone has been added to `rest`.
    std::vector<smd_rest_bone_t> rest;
    std::vector<std::string_view> names;
    std::vector<transform_t> worlds;
    std::vector<int32_t> pair;
};

// Compares the rotation matrices rather than the angles, because different triples can give one
// rotation (0 and a whole turn, for instance). The negated test makes a NaN count as a difference.
bool same_rotation(const double a[3], const double b[3])
{
    double ra[9], rb[9];
    bone_rotation(a, ra);
    bone_rotation(b, rb);
    for (int k = 0; k < 9; ++k)
        if (!(std::fabs(ra[k] - rb[k]) <= agreement))
            return false;
    return true;
}

// The list of names is built anew on each call, since callers add bones to `rest` between calls.
// It returns a negative index when no bone has the name.
int32_t find_rest_bone(const std::vector<smd_rest_bone_t>& rest, std::string_view name)
{
    std::vector<std::string_view> names = rest_bone_names(rest.data(), rest.size());
    return find_bone(names.data(), names.size(), name);
}

// ---- The plan -----------------------------------------------------------------

struct planner_t {
    // The planner holds references, so the io, the options and the plan must outlive it. `script`
    // and `model` are members of the plan that are still empty when the planner is constructed;
    // plan_model fills them before it calls the first step.
    const model_io_t& io;
    const smd_options_t& options;
    model_plan_t& plan;
    script_t& script;
    model_t& model;
    // plan_model sets the frame and `scale` once the model is read. check_turns and mirror_command
    // need the frame, and read_bind_pose needs the scale, so neither may run before that.
    model_frame_t frame{};
    double scale = 1;  // at the reference mesh
    bones_t bones;
    // False when the rest pose is empty or rest_worlds could not place it. mirror_command then
    // finds no bone at all, and commands that depend on one are left alone with a warning.
    bool have_bones = false;
    // The edits to the text of the script and its includes together, each carrying the index of
    // its file. mirror_command adds the edits of a command in one go or not at all, and
    // write_scripts applies them.
    std::vector<replacement_t> replacements;
    std::set<spot_t> left[static_cast<size_t>(left_t::count)];
    // Each file's own nodes and first frame (its numbers), read once with
    // its node names (plan.node_names): the rest pose's gaps.
    std::vector<std::vector<smd_rest_bone_t>> first_frames;
    std::vector<std::vector<std::string>>& node_names = plan.node_names;

    planner_t(const model_io_t& io_, const smd_options_t& options_, model_plan_t& plan_)
        : io(io_), options(options_), plan(plan_), script(plan_.script), model(plan_.model)
    {
    }

    const qc_command_t& command(uint32_t index) const { return script.commands[index]; }

    // Records why the whole model is refused and returns -1, so a step can end with `return
    // refuse(...)`. With a null `at`, the report's file and line stay as they were.
    int refuse(std::string reason, const qc_word_t* at)
    {
        plan.report.error = smd_error_t::model_script;
        plan.report.reason = std::move(reason);
        if (at) {
            plan.report.error_file = script.files[at->file].path;
            plan.report.error_line = at->line;
        }
        return -1;
    }

    void leave(left_t kind, const qc_word_t& at) { left[static_cast<size_t>(kind)].insert(place_of(at)); }

    void warn(const std::string& line) { plan.report.warnings += line + "\n"; }

    int check_scales();
    int check_turns();
    void read_first_frames();
    void read_bind_pose();
    void check_bone_names();
    void add_jobs();
    const std::vector<smd_rest_bone_t>& rest_in(double factor);
    const std::vector<smd_rest_bone_t>& rest_of_file(size_t file, double factor);
    void mirror_numbers();
    void mirror_command(const number_command_t& numbers);
    int write_scripts();
    void say_left();
};

// A negative $scale is a mirror of its own: mirroring on top of it would
// need the script's meaning of both, refused.
int planner_t::check_scales()
{
    // Looks at the $scale commands themselves, so that a bad one is refused even if no file is
    // named after it. `!(value > 0)` takes in zero and NaN as well as negative values. A first
    // word that is no number is passed over here.
    for (const qc_command_t& command : script.commands) {
        double value = 0;
        if (same_word(command.name.text, "$scale") && !command.words.empty() && read_number(command.words[0], &value) &&
            !(value > 0))
            return refuse("$scale " + command.words[0].text + " mirrors or flattens the model itself: refused", &command.name);
    }
    // Catches the scales that come from a naming's own `scale` option. It also protects later
    // arithmetic: rest_in divides positions by the product of these two values, which therefore
    // must not be zero.
    for (const model_file_t& file : model.files)
        for (const file_naming_t& naming : file.namings)
            if (!(naming.transform.scale > 0) || !(naming.transform.animation_scale > 0))
                return refuse("a scale of " + file.resolved.path + " mirrors or flattens it itself: refused", &naming.name);
    return 0;
}

// Every turn the script gives ($origin's fourth value, an animation's
// `rotate`) must have a mirrored value the script can say.
int planner_t::check_turns()
{
    // mirror_command silently skips a turn for which mirror_turn has no answer, so this check is
    // what stops the plan in that case. It runs before any mesh is opened. The mirrored value is
    // thrown away here and worked out again when the command is rewritten.
    for (const number_command_t& numbers : model.numbers) {
        if (numbers.kind != number_kind_t::origin && numbers.kind != number_kind_t::animation_rotate)
            continue;
        const number_part_t* turn = find_part(numbers, part_t::turn);
        if (!turn || turn->numbers.size() != 1)
            continue;
        up_axis_t up = numbers.state.up_axis;
        double mirrored = 0;
        if (!mirror_turn(frame, up, turn->numbers[0].value, &mirrored))
            return refuse("its turn lies about an axis that $upaxis takes out of the mirror plane's: no turn of this "
                          "command places the mirror (the model's first mesh is turned otherwise)",
                          &command(numbers.command).name);
    }
    return 0;
}

// Tells which files hold nodes and frames worth reading: meshes, animations and vertex animations
// that were found. Scripts and procedural bones are in other formats, and a file that was not
// found has no single path to open.
bool is_pass_input(const model_file_t& file)
{
    file_role_t role = main_role(file);
    return file.resolved.found == found_t::found && role != file_role_t::procedural_bones &&
           role != file_role_t::included_script;
}

void planner_t::read_first_frames()
{
    // Both tables get one entry for each file before anything can return or skip, because later
    // steps index them by the file's number. A file that cannot be read keeps empty entries, which
    // add no bones and no names.
    first_frames.resize(model.files.size());
    node_names.resize(model.files.size());
    if (!io.open)
        return;
    std::unique_ptr<smd_rest_bone_t[]> buffer(new smd_rest_bone_t[smd_max_bones]);
    for (size_t k = 0; k < model.files.size(); ++k) {
        if (!is_pass_input(model.files[k]))
            continue;
        const std::string& path = model.files[k].resolved.path;
        smd_source_t source{};
        if (io.open(io.context, path, &source) != 0)
            continue;  // its pass says why
        size_t count = 0;
        smd_report_t report;
        // The report of this reading is dropped on purpose: the file is read again by its own job,
        // which reports its errors. Here a failure only means that there is no pose to take.
        bool posed = read_rest_pose(source, buffer.get(), smd_max_bones, &count, &report) == 0;
        if (posed) {
            first_frames[k].assign(buffer.get(), buffer.get() + count);
            for (size_t b = 0; b < count; ++b)
                node_names[k].emplace_back(rest_bone_name(buffer[b]));
        }
        io.close(io.context, source);
        // The first reading has already consumed the source, so it is closed and opened again to
        // read the names from the start. If the second opening fails, the file has no known names.
        if (!posed && io.open(io.context, path, &source) == 0) {
            // No frame to read a pose from: the names alone.
            read_node_names(source, node_names[k]);
            io.close(io.context, source);
        }
    }
}

// Adds the bones of `from` that `rest` lacks, each after its parent, its
// position times `factor`.
void add_missing_bones(std::vector<smd_rest_bone_t>& rest, const std::vector<smd_rest_bone_t>& from, double factor)
{
    std::vector<int32_t> placed(from.size(), -2);  // -2: not yet; else its index in `rest` (or -1 none)
    // Bones that `rest` already has are matched by name first, so they keep the position and
    // parent they have there. Only their index is noted, for children in `from` that hang on them.
    for (size_t k = 0; k < from.size(); ++k) {
        int32_t had = find_rest_bone(rest, rest_bone_name(from[k]));
        if (had >= 0)
            placed[k] = had;
    }
    // Passes repeat until one adds nothing, as a parent may be listed after its child. For a child
    // at 0 whose root is at 1, the first pass skips the child and adds the root, the second adds
    // the child, and the third ends the loop. Bones whose parents form a ring are never placed,
    // and a full table also ends the loop.
    for (bool more = true; more;) {
        more = false;
        for (size_t k = 0; k < from.size() && rest.size() < smd_max_bones; ++k) {
            if (placed[k] != -2)
                continue;
            int32_t parent = from[k].parent;
            if (parent >= 0 && placed[static_cast<size_t>(parent)] == -2)
                continue;  // its parent first
            // The parent index counts in `from`, so it must be translated to the index in `rest`,
            // which the check above guarantees is known by now. Only positions take the factor; a
            // uniform scale leaves rotations alone.
            smd_rest_bone_t bone = from[k];
            bone.parent = parent < 0 ? -1 : placed[static_cast<size_t>(parent)];
            for (double& position : bone.position)
                position *= factor;
            placed[k] = static_cast<int32_t>(rest.size());
            rest.push_back(bone);
            more = true;
        }
    }
}

// The bind pose, as the compiler builds its bone table: the reference
// mesh's first frame (or --rest's), the $definebone lines over it, then
// the bones only the other files have, from the first that has each.
void planner_t::read_bind_pose()
{
    std::vector<smd_rest_bone_t>& rest = bones.rest;
    std::string reference_path;
    // A pose given with --rest is final: the $definebone lines and the bones of other files are
    // then both passed over below. Without it and without a reference mesh that was found, `rest`
    // starts empty and is built from those two sources alone.
    if (options.rest) {
        rest.assign(options.rest, options.rest + options.rest_count);
        plan.rest_name = options.rest_name ? options.rest_name : "";
    } else if (model.reference >= 0 && model.files[static_cast<size_t>(model.reference)].resolved.found == found_t::found) {
        reference_path = model.files[static_cast<size_t>(model.reference)].resolved.path;
        rest = first_frames[static_cast<size_t>(model.reference)];
        plan.rest_name = reference_path;
    }
    // Brings the file's numbers into pose space: with a scale of 2, a bone at 10 rests at 20. This
    // has to come before the $definebone lines are laid over the pose, because their positions do
    // not take this factor.
    for (smd_rest_bone_t& bone : rest)
        for (double& position : bone.position)
            position *= scale;
    // Bones below this index came from the mesh or --rest; those from it on are added by
    // $definebone lines. Only the former have an earlier pose that a line could disagree with.
    const size_t from_reference = rest.size();
    // The $definebone lines, in the reference's file space: every bone
    // they name first, so that a parent may come after its child.
    struct defined_t {
        const number_command_t* numbers;
        int32_t bone;
        double values[6];
    };
    std::vector<defined_t> defined;
    for (const number_command_t& numbers : model.numbers) {
        if (numbers.kind != number_kind_t::define_bone || options.rest)
            continue;
        const qc_command_t& line = command(numbers.command);
        defined_t each{&numbers, -1, {}};
        const std::string& name = line.words.empty() ? std::string() : line.words[0].text;
        // A line without a parent word, with an empty or overlong name, or without a full position
        // and angles takes no part in the pose. `values` holds the position in its first three
        // places and the angles in the last three.
        if (line.words.size() < 2 || name.empty() || name.size() > smd_max_bone_name ||
            !values_of(find_part(numbers, part_t::position), 3, each.values) ||
            !values_of(find_part(numbers, part_t::angles), 3, each.values + 3))
            continue;
        each.bone = find_rest_bone(rest, name);
        if (each.bone < 0) {
            if (rest.size() >= smd_max_bones)
                continue;
            // The new bone is zeroed, without a parent and not yet posed. The second loop fills it
            // in, once each accepted line has its bone and parents can be looked up whatever their
            // order.
            smd_rest_bone_t bone{};
            std::memcpy(bone.name, name.data(), name.size());
            bone.parent = -1;
            each.bone = static_cast<int32_t>(rest.size());
            rest.push_back(bone);
        }
        defined.push_back(each);
    }
    std::set<spot_t> differ;
    std::string first_differing;
    for (const defined_t& each : defined) {
        const qc_command_t& line = command(each.numbers->command);
        const std::string& parent_name = line.words[1].text;
        int32_t parent = parent_name.empty() ? -1 : find_rest_bone(rest, parent_name);
        // A bone that names itself as its parent is made a root, since a bone hanging on itself
        // could not be placed.
        if (parent == each.bone)
            parent = -1;
        double smd[6];
        definebone_rest_line(each.values, 1, smd);
        smd_rest_bone_t& bone = rest[static_cast<size_t>(each.bone)];
        // Compared before the line overwrites the bone, and only where the pose came from the
        // mesh. A bone counts as agreeing when parent, position and rotation all match; otherwise
        // the line's place is kept for one warning about all such bones. The line's values are
        // taken either way, so where two lines define a bone the later one stands.
        if (!reference_path.empty() && static_cast<size_t>(each.bone) < from_reference) {
            bool agrees = bone.parent == parent && bone.posed;
            for (int k = 0; k < 3 && agrees; ++k)
                agrees = std::fabs(bone.position[k] - each.values[k]) <= agreement;
            agrees = agrees && same_rotation(bone.rotation, smd + 3);
            if (!agrees) {
                differ.insert(place_of(line.name));
                if (first_differing.empty())
                    first_differing = line.words[0].text;
            }
        }
        bone.parent = parent;
        bone.posed = true;
        std::memcpy(bone.position, smd, sizeof bone.position);
        std::memcpy(bone.rotation, smd + 3, sizeof bone.rotation);
    }
    bool any_defined = !defined.empty();
    // The compiler's bone table holds every bone of every file it reads,
    // resting where the first file that has it puts it: a mesh before an
    // animation.
    if (!options.rest)
        for (bool meshes : {true, false})
            for (size_t k = 0; k < model.files.size(); ++k) {
                const model_file_t& file = model.files[k];
                // The outer loop runs twice, first over meshes and then over the rest, so a bone
                // found in both kinds rests where the mesh has it. The reference is skipped
                // because its bones opened the table.
                if (is_mesh(main_role(file)) == meshes && static_cast<int32_t>(k) != model.reference) {
                    // The scale of the first naming is used for the file however often it is
                    // named, as a file is read with the scale of its first naming. The product of
                    // both scales takes its numbers to pose space, matching what add_jobs divides
                    // by later.
                    const placement_t& placed = file.namings[0].transform;
                    add_missing_bones(rest, first_frames[k], placed.scale * placed.animation_scale);
                }
            }
    if (any_defined)
        plan.rest_name = "the script's $definebone lines";
    if (!differ.empty())
        warn("the reference mesh " + reference_path + "'s first frame differs from $definebone for " +
             std::to_string(differ.size()) + (differ.size() == 1 ? " bone" : " bones") + ", the first \"" +
             first_differing + "\" (" + places_text(script, differ) +
             "): the compiler takes the $definebone lines, and so does the mirror");
    // Taken after the last change to `rest`. The names, the transforms and the pairs all describe
    // the finished table, and adding a bone after this point would put them out of step.
    bones.names = rest_bone_names(rest.data(), rest.size());
    std::vector<transform_t> worlds;
    have_bones = !rest.empty() && rest_worlds(rest.data(), rest.size(), worlds);
    bones.worlds = std::move(worlds);
    std::vector<given_pair_t> given = given_pairs(options);
    bones.pair.assign(rest.size(), 0);
    pairing_notes_t notes;
    pair_bones(bones.names.data(), bones.names.size(), given.data(), given.size(), bones.pair.data(), &notes);
}

// Bone names of the script that no file of the model has, said once.
void planner_t::check_bone_names()
{
    // Names are compared in lower case, against the bind pose and the nodes of each file that
    // could be read. The second source matters for bones that are in a file but not in the pose,
    // such as those of a file without a readable frame.
    std::set<std::string> known;
    for (std::string_view name : bones.names)
        known.insert(lower_case(name));
    for (const std::vector<std::string>& names : node_names)
        for (const std::string& name : names)
            known.insert(lower_case(name));
    std::map<std::string, std::set<spot_t>> unknown;
    std::vector<std::string> order;
    // Skips blank words, which name no bone. An unknown name is kept as it is spelled, with the
    // set of its places, and `order` remembers when it was first seen, so the warning follows the
    // script rather than the alphabet.
    auto look = [&](const qc_word_t& word) {
        if (word.text.find_first_not_of(" \t") == std::string::npos || known.count(lower_case(word.text)))
            return;
        auto made = unknown.emplace(word.text, std::set<spot_t>());
        if (made.second)
            order.push_back(word.text);
        made.first->second.insert(place_of(word));
    };
    for (const number_command_t& numbers : model.numbers)
        for (const bone_word_t& bone : numbers.bones)
            look(command(numbers.command).words[bone.word]);
    for (const word_ref_t& ref : model.bone_words)
        look(command(ref.command).words[ref.word]);
    if (order.empty())
        return;
    std::string line = "bones the script names that no file of the model has: ";
    for (size_t k = 0; k < order.size(); ++k)
        line += (k ? ", \"" : "\"") + order[k] + "\" (" + places_text(script, unknown[order[k]]) + ")";
    warn(line);
}

// The bind pose in the numbers of a file that the compiler scales by
// `factor`, made once for each factor.
const std::vector<smd_rest_bone_t>& planner_t::rest_in(double factor)
{
    // Factors are compared exactly, which is enough because equal scales give the same product.
    // The result is a reference into plan.rests, so it stays good only while that vector does not
    // reallocate; add_jobs reserves the room beforehand.
    for (const model_plan_t::rest_t& made : plan.rests)
        if (made.factor == factor)
            return made.bones;
    plan.rests.push_back({factor, bones.rest});
    // The inverse of the scaling in read_bind_pose: a bone at 20 in pose space is at 10 in a file
    // scaled by 2.
    for (smd_rest_bone_t& bone : plan.rests.back().bones)
        for (double& position : bone.position)
            position /= factor;
    return plan.rests.back().bones;
}

// A file's rest pose: the bind pose in its numbers, and the bones the
// model has not (an animation's own, which the compiler leaves out) from
// the file's own first frame, so that its pass can pair and mirror them.
const std::vector<smd_rest_bone_t>& planner_t::rest_of_file(size_t file, double factor)
{
    // The copy is already in the file's numbers, so the file's own bones are added with a factor
    // of 1. When nothing was missing, the common pose is returned and files of one scale share it.
    const std::vector<smd_rest_bone_t>& bind = rest_in(factor);
    std::vector<smd_rest_bone_t> filled = bind;
    add_missing_bones(filled, first_frames[file], 1);
    if (filled.size() == bind.size())
        return bind;
    // A factor of 0 marks a pose that belongs to a single file. check_scales has let only positive
    // scales through, so rest_in does not hand this pose to another file by mistake.
    plan.rests.push_back({0, std::move(filled)});
    return plan.rests.back().bones;
}

// Makes the jobs: one for each script file, then one for each other file the script names. A file
// needs at most two poses, one from rest_in and one filled up by rest_of_file, hence the room of
// twice the files reserved first. If rests were added beyond that room, the pointers in earlier
// jobs would dangle.
void planner_t::add_jobs()
{
    // Room for every factor and file first: the jobs point into these.
    plan.rests.reserve(2 * model.files.size() + 1);
    // These jobs carry no bytes yet; write_scripts fills them in after the numbers are mirrored.
    // Entry 0 is the main script. An included one is said to be named by the first $include that
    // leads to it.
    for (uint32_t k = 0; k < script.files.size(); ++k) {
        model_job_t job;
        job.kind = job_kind_t::write;
        job.path = script.files[k].path;
        job.place = script.files[k].place;
        job.script_file = static_cast<int32_t>(k);
        job.role = k == 0 ? "script" : "included script";
        for (const script_include_t& include : script.includes)
            if (include.file == k && job.named_in.empty()) {
                job.named_in = script.files[include.name.file].path;
                job.named_line = include.name.line;
            }
        plan.jobs.push_back(std::move(job));
    }
    for (size_t k = 0; k < model.files.size(); ++k) {
        const model_file_t& file = model.files[k];
        file_role_t role = main_role(file);
        if (role == file_role_t::included_script)
            continue;
        model_job_t job;
        job.path = file.resolved.path;
        job.place = file.resolved.place;
        job.file = static_cast<int32_t>(k);
        job.role = role_name(role);
        const file_naming_t& first = file.namings[0];
        job.named_in = script.files[first.name.file].path;
        job.named_line = first.name.line;
        job.options = options;
        // A pose given with --rest is already in `options` and is passed on as it is. Without
        // same_skeleton, the job gets no rest pose from the plan.
        if (options.same_skeleton && !options.rest && !bones.rest.empty()) {
            // The rest pose in the file's own numbers: pose space over the
            // scale the compiler puts on them.
            const placement_t& placed = first.transform;
            const std::vector<smd_rest_bone_t>& rest = rest_of_file(k, placed.scale * placed.animation_scale);
            // The job borrows these pointers and the name's. plan.rests and plan.rest_name must
            // stay unchanged, and the plan must stay where it is, until the jobs have run.
            job.options.rest = rest.data();
            job.options.rest_count = rest.size();
            job.options.rest_name = plan.rest_name.c_str();
        }
        job.mode = mode_name(role, options);
        auto refuse_file = [&](smd_error_t error, std::string reason, int error_number) {
            refuse_job(job, error);
            job.report.reason = std::move(reason);
            job.report.error_number = error_number;
        };
        // A file that cannot be used refuses its own job, not the plan. The job is still added to
        // the list, so the file shows up in the report and makes write_model return -1, while the
        // others are written.
        switch (file.resolved.found) {
        case found_t::found:
            if (role == file_role_t::procedural_bones) {
                job.kind = job_kind_t::write;
                job.mode = "copied unchanged";
                // A .vrd is copied, so its bytes are read now and the job becomes a plain write. A
                // reading error is kept in the job's report.
                int error = io.folder.read(io.folder.context, job.path, &job.bytes);
                if (error != 0)
                    refuse_file(smd_error_t::input_open, "", error);
            }
            break;
        case found_t::unsupported:
            refuse_file(smd_error_t::model_file,
                        "a ." + file.resolved.extension +
                            " file, which the tool cannot mirror (it mirrors SMD and VTA text files): not supported",
                        0);
            break;
        case found_t::missing:
            refuse_file(smd_error_t::input_open, "", ENOENT);
            break;
        case found_t::ambiguous:
            refuse_file(smd_error_t::model_file,
                        "two files match it, " + file.resolved.path + " and " + file.resolved.other +
                            ", whose names differ only in case (the compiler could take either)",
                        0);
            break;
        case found_t::unlisted:
            refuse_file(smd_error_t::input_open, "", file.resolved.error);
            break;
        }
        plan.jobs.push_back(std::move(job));
    }
}

// ---- The script's numbers -----------------------------------------------------

// The new words of one number command.
struct edit_t {
    // Word indexes here count in the command's words. Nothing goes into the script's text until
    // the whole edit has been gathered, so a command can still be abandoned halfway.
    std::vector<std::pair<uint32_t, double>> numbers;      // word, new value
    std::vector<std::pair<uint32_t, std::string>> names;   // word, new name (a bone's)
    std::vector<std::pair<uint32_t, std::string>> after;   // words put after a word
    std::string appended;                                  // words put after the command's last word
};

// Of the angles a whole turn apart from each of `values`, the one within
// half a turn of 0 wherever it is as near `reference` as the triple is:
// of equally near triples, the tidy one, so that a mirror mirrored back
// gives the old words.
void tidy_angles(double* values, const double* reference, size_t count)
{
    // `most` is the largest distance of the triple from its reference, and a tidy angle is taken
    // only if it lies no farther. With 190 against -170, `most` is 360 and the tidy -170 is taken.
    // With 270 against 260, `most` is 10 and the tidy -90 would be 350 away, so 270 stays.
    double most = 0;
    for (size_t k = 0; k < count; ++k)
        most = std::max(most, std::fabs(values[k] - reference[k]));
    for (size_t k = 0; k < count; ++k) {
        double tidy = values[k] - 360 * std::ceil((values[k] - 180) / 360);  // in (-180, 180]
        if (std::fabs(tidy - reference[k]) <= most + 1e-6)
            values[k] = tidy;
    }
}

// Writes to the numbers the part really has and drops values beyond them; the attachment case
// relies on this for a `rotate` with fewer than three angles. The part must not be null.
void set_values(edit_t& edit, const number_part_t* part, size_t count, const double* values)
{
    for (size_t k = 0; k < count && k < part->numbers.size(); ++k)
        edit.numbers.push_back({part->numbers[k].word, values[k]});
}

// A name as a word of the script: quoted where the old word was, or where
// it holds what would end a word.
std::string name_as_word(const qc_word_t& old, const std::string& name)
{
    // `Hand R` holds a space, so it is written in quotes even where the old name had none. Without
    // them, the script would read it as two words and shift those after it. An empty name is
    // quoted as well, or the word would vanish.
    bool plain = !old.quoted && !name.empty();
    for (char c : name)
        plain = plain && static_cast<unsigned char>(c) > 32 && static_cast<unsigned char>(c) < 0x80 && c != ';' &&
                c != '"';
    return plain ? name : "\"" + name + "\"";
}

// The QAngle slot a range of $jigglebone is about.
bool jiggle_range(std::string_view key, jiggle_range_t* range)
{
    // The key must match exactly in lower case, as the parts store it. Any other key returns false
    // and leaves `range` unset, and mirror_command passes that part over.
    static const std::pair<std::string_view, jiggle_range_t> ranges[] = {
        {"pitch_constraint", jiggle_range_t::pitch}, {"yaw_constraint", jiggle_range_t::yaw},
        {"left_constraint", jiggle_range_t::left},   {"up_constraint", jiggle_range_t::up},
        {"forward_constraint", jiggle_range_t::forward}};
    for (const auto& each : ranges)
        if (key == each.first) {
            *range = each.second;
            return true;
        }
    return false;
}

// Works in two stages: the switch gathers new values in `edit` by the kind of command, then the
// code after it turns them into replacements of the script's text. A bare `return` leaves the
// command without a word; `return leave(...)` leaves it with a warning. Since nothing is stored
// before the end, either may come at any point.
void planner_t::mirror_command(const number_command_t& numbers)
{
    const qc_command_t& line = command(numbers.command);
    const int axis = frame.axis;
    const bool skeleton = options.skeleton;
    edit_t edit;
    double v[6], out[6];
    // The bone a thing is on, and its mirror.
    auto bone_mirror = [&](uint32_t word, int32_t* moved_to, bone_mirror_t* mirror) {
        if (!have_bones || word >= line.words.size())
            return false;
        int32_t b = find_bone(bones.names.data(), bones.names.size(), line.words[word].text);
        if (b < 0)
            return false;
        // With same_skeleton, the thing moves to the paired bone and the command's bone word is
        // changed to match. Otherwise it stays on its bone.
        int32_t q = options.same_skeleton ? bones.pair[static_cast<size_t>(b)] : b;
        const transform_t& before = bones.worlds[static_cast<size_t>(b)];
        // With --skeleton, the bone itself is mirrored. A single reflection would turn its frame
        // into a left-handed one, so a second along the frame's own axis makes it a rotation
        // again. Without --skeleton, the target is the rest transform the bone `q` already has.
        transform_t after = skeleton ? reflect_right(reflect_left(before, axis), axis) : bones.worlds[static_cast<size_t>(q)];
        *mirror = make_bone_mirror(before, after, axis);
        *moved_to = q;
        if (q != b)
            edit.names.push_back({word, std::string(bones.names[static_cast<size_t>(q)])});
        return true;
    };

    switch (numbers.kind) {
    case number_kind_t::origin:
    case number_kind_t::animation_origin: {
        const number_part_t* offset = find_part(numbers, part_t::offset);
        if (values_of(offset, 3, v)) {
            reflect_vector(v, axis, out);
            set_values(edit, offset, 3, out);
        }
        // An $origin may carry a fourth value, its turn, which is mirrored by the same rule as
        // `rotate`. An `origin` option without a turn falls through harmlessly, as values_of then
        // fails.
        [[fallthrough]];
    }
    case number_kind_t::animation_rotate: {
        const number_part_t* turn = find_part(numbers, part_t::turn);
        // An old turn of 350 whose mirror comes out as 10 gets round(340 / 360) = 1 whole turn
        // added and becomes 370, which is 20 from the old value instead of 340.
        if (values_of(turn, 1, v) && mirror_turn(frame, numbers.state.up_axis, v[0], out)) {
            // Of the turns whole turns apart, the one nearest the old.
            out[0] += 360 * std::round((v[0] - out[0]) / 360);
            set_values(edit, turn, 1, out);
        }
        break;
    }
    case number_kind_t::animation_angles: {
        const number_part_t* angles = find_part(numbers, part_t::angles);
        if (values_of(angles, 3, v)) {
            mirror_angles_option(frame, v, out);
            tidy_angles(out, v, 3);
            set_values(edit, angles, 3, out);
        }
        break;
    }
    case number_kind_t::define_bone:
        // Without --skeleton the bones stay as they were, so the lines that define them must too.
        // The same test guards the $ikchain, $jigglebone and $jointconstrain cases below.
        if (!skeleton)
            return;
        for (auto parts : {std::pair(part_t::position, part_t::angles),
                           std::pair(part_t::fixup_position, part_t::fixup_angles)}) {
            const number_part_t* position = find_part(numbers, parts.first);
            const number_part_t* angles = find_part(numbers, parts.second);
            if (values_of(position, 3, v) && values_of(angles, 3, v + 3)) {
                mirror_definebone(v, axis, out);
                set_values(edit, position, 3, out);
                set_values(edit, angles, 3, out + 3);
            }
        }
        break;
    case number_kind_t::attachment: {
        attachment_t attachment;
        if (!read_attachment(numbers, &attachment))
            return leave(left_t::unknown_numbers, line.name);
        const number_part_t* position = find_part(numbers, part_t::position);
        // Only the frame option that came last counts, and its part is picked by index. `rotate`
        // and `axes` are null when another option is in force, or when `rotate` was written
        // without numbers.
        const number_part_t* frame_part =
            numbers.frame_part >= 0 ? &numbers.parts[static_cast<size_t>(numbers.frame_part)] : nullptr;
        const number_part_t* rotate = attachment.frame == attachment_frame_t::rotate ? frame_part : nullptr;
        const number_part_t* axes = attachment.frame == attachment_frame_t::axes ? frame_part : nullptr;
        int32_t q = -1;
        // Starts as the mirror of an identity frame, so that an absolute attachment on a bone the
        // pose lacks can still be mirrored. One given by x_and_z_axes needs its bone even when it
        // is absolute.
        bone_mirror_t mirror = make_bone_mirror(identity_transform, identity_transform, axis);
        // An absolute one is placed in pose space, whatever its bone.
        if (!bone_mirror(1, &q, &mirror) && !(attachment.absolute && attachment.frame != attachment_frame_t::axes))
            return leave(left_t::unknown_bone, line.name);
        attachment_t mirrored{};
        // The result tells whether the line, having no rotation of its own, needs one for its
        // mirror; it is then put after the last word as ` rotate p yw r`.
        bool append = mirror_attachment(frame, mirror, numbers.state.scale, attachment, &mirrored);
        tidy_angles(mirrored.rotate, attachment.rotate, 3);
        set_values(edit, position, 3, mirrored.position);
        if (attachment.frame == attachment_frame_t::rotate) {
            size_t written = rotate ? rotate->numbers.size() : 0;
            if (rotate)
                set_values(edit, rotate, 3, mirrored.rotate);
            // Angles left out read as 0: any that is no longer 0 is put in.
            std::string more;
            bool needed = false;
            // Angles are read by position, so the missing ones are added together or not at all.
            // If `rotate 10` mirrors to 10, 0 and 30, the words for 0 and 30 both go in after the
            // 10, though only the last differs from what the compiler would assume. A change below
            // 5e-7 does not count.
            for (size_t k = written; k < 3; ++k) {
                more += " " + number_text("0", mirrored.rotate[k]);
                needed = needed || std::fabs(mirrored.rotate[k]) >= 5e-7;
            }
            if (needed) {
                // When `rotate` has no number at all, the new words go after the option word
                // itself.
                uint32_t last = written > 0 ? rotate->numbers[written - 1].word : numbers.frame_word;
                edit.after.push_back({last, more});
            }
        } else if (attachment.frame == attachment_frame_t::axes) {
            std::memcpy(v, mirrored.x_axis, 3 * sizeof(double));
            std::memcpy(v + 3, mirrored.z_axis, 3 * sizeof(double));
            set_values(edit, axes, 6, v);
        }
        if (append)
            edit.appended = " rotate " + number_text("0", mirrored.rotate[0]) + " " +
                            number_text("0", mirrored.rotate[1]) + " " + number_text("0", mirrored.rotate[2]);
        break;
    }
    case number_kind_t::hbox: {
        hbox_t box{};
        const number_part_t* group = find_part(numbers, part_t::group);
        const number_part_t* mins = find_part(numbers, part_t::mins);
        const number_part_t* maxs = find_part(numbers, part_t::maxs);
        if (!values_of(group, 1, v) || !values_of(mins, 3, box.mins) || !values_of(maxs, 3, box.maxs))
            return leave(left_t::unknown_numbers, line.name);
        box.group = static_cast<int>(v[0]);
        int32_t q = -1;
        bone_mirror_t mirror{};
        if (!bone_mirror(1, &q, &mirror))
            return leave(left_t::unknown_bone, line.name);
        hbox_t mirrored{};
        // A false result is not a failure: the mirrored box is filled in and used, but had to be
        // made larger, and this is only said. The $bbox and $cbox case below treats its result in
        // the same way.
        if (!mirror_hbox(frame, mirror, numbers.state.scale, box, &mirrored))
            leave(left_t::enlarged_box, line.name);
        // The group is written only when the mirror changes it, so its word otherwise keeps its
        // own spelling.
        if (mirrored.group != box.group) {
            v[0] = mirrored.group;
            set_values(edit, group, 1, v);
        }
        set_values(edit, mins, 3, mirrored.mins);
        set_values(edit, maxs, 3, mirrored.maxs);
        break;
    }
    case number_kind_t::bbox:
    case number_kind_t::cbox: {
        const number_part_t* mins = find_part(numbers, part_t::mins);
        const number_part_t* maxs = find_part(numbers, part_t::maxs);
        if (!values_of(mins, 3, v) || !values_of(maxs, 3, v + 3))
            return;
        if (!mirror_compiled_box(frame, v, v + 3, out, out + 3))
            leave(left_t::enlarged_box, line.name);
        set_values(edit, mins, 3, out);
        set_values(edit, maxs, 3, out + 3);
        break;
    }
    case number_kind_t::eye_position:
    case number_kind_t::illum_position: {
        const number_part_t* position = find_part(numbers, part_t::position);
        if (!values_of(position, 3, v))
            return;
        // With a bone named, the point is in that bone's space and follows the bone's mirror, with
        // a factor of 1 instead of the $scale that attachments and hitboxes take. Without one, it
        // is mirrored like an eye position.
        if (numbers.kind == number_kind_t::illum_position && !numbers.bones.empty()) {
            int32_t q = -1;
            bone_mirror_t mirror{};
            if (!bone_mirror(numbers.bones[0].word, &q, &mirror))
                return leave(left_t::unknown_bone, line.name);
            mirror_bone_point(mirror, 1, v, out);
        } else {
            mirror_eye_position(frame, v, out);
        }
        set_values(edit, position, 3, out);
        break;
    }
    case number_kind_t::ik_chain:
        if (!skeleton)
            return;
        // Only the knee and the center are points that the mirror moves. The other options of the
        // chain keep their words.
        for (part_t kind : {part_t::knee, part_t::center}) {
            const number_part_t* part = find_part(numbers, kind);
            if (values_of(part, 3, v)) {
                reflect_vector(v, axis, out);
                set_values(edit, part, 3, out);
            }
        }
        break;
    case number_kind_t::ik_rule:
    case number_kind_t::counter_rotate_to:
        for (const number_part_t& part : numbers.parts) {
            if (!values_of(&part, 3, v))
                continue;
            // Points are mirrored, but angles have no rule here. Angles of zero need no change and
            // pass silently; others are left as they are, with a warning at the option's own word.
            if (part.part == part_t::offset) {
                mirror_compiled_point(frame, v, out);
                set_values(edit, &part, 3, out);
            } else if (v[0] != 0 || v[1] != 0 || v[2] != 0) {
                leave(left_t::unknown_numbers, line.words[numbers.first_word]);
            }
        }
        break;
    case number_kind_t::jiggle_bone:
        if (!skeleton)
            return;
        if (axis == 2)
            return leave(left_t::jiggle_along_z, line.name);
        for (const number_part_t& part : numbers.parts) {
            jiggle_range_t range;
            if (part.part != part_t::range || !jiggle_range(part.key, &range) || !values_of(&part, 2, v))
                continue;
            // Ranges under any other rule read the same in the mirror, so their words stay
            // untouched.
            if (jiggle_range_rule(range, axis) == range_rule_t::reverse) {
                reverse_interval(v);
                set_values(edit, &part, 2, v);
            }
        }
        break;
    case number_kind_t::joint_constrain: {
        if (!skeleton)
            return;
        const number_part_t* range = find_part(numbers, part_t::range);
        // The axis letter becomes an index, with x as 0, y as 1 and z as 2, so it is checked
        // before the subtraction. A `free` or `fixed` joint without a range has nothing to change.
        if (!range || range->key.size() != 1 || range->key[0] < 'x' || range->key[0] > 'z' || !values_of(range, 2, v))
            return;
        if (joint_limit_rule(range->key[0] - 'x', axis) == range_rule_t::reverse) {
            reverse_interval(v);
            set_values(edit, range, 2, v);
        }
        break;
    }
    case number_kind_t::mass_center: {
        const number_part_t* position = find_part(numbers, part_t::position);
        if (values_of(position, 3, v)) {
            mirror_compiled_point(frame, v, out);
            set_values(edit, position, 3, out);
        }
        break;
    }
    case number_kind_t::hbox_set:
        return;
    }

    // The edit as replacements of the script's own text: a command whose
    // changed numbers a macro or a variable makes is left whole.
    std::vector<replacement_t> made;
    // The replacements stay in `made` until each of them has succeeded. One word that cannot be
    // rewritten makes the function return before they reach `replacements`, so a command is not
    // left half mirrored.
    std::string said;
    for (const auto& [word, value] : edit.numbers) {
        const qc_word_t& old = line.words[word];
        std::string text = number_text(old.text, value);
        // Compared as text and before replace_number is asked, so a number from a macro does not
        // hold the command back when its value stays the same.
        if (text == old.text)
            continue;
        replacement_t replacement;
        if (!replace_number(old, value, &replacement))
            return leave(left_t::macro_number, line.name);
        said += (said.empty() ? "" : ", ") + old.text + " -> " + text;
        made.push_back(std::move(replacement));
    }
    for (const auto& [word, name] : edit.names) {
        const qc_word_t& old = line.words[word];
        // The name must be in the script's own text: what a macro or a variable expands to has no
        // place there that could be changed for this command alone.
        if (old.from != word_from_t::text)
            return leave(left_t::macro_number, line.name);
        said += (said.empty() ? "" : ", ") + old.text + " -> " + name;
        made.push_back({old.file, old.begin, old.end, name_as_word(old, name)});
    }
    for (const auto& [word, text] : edit.after) {
        const qc_word_t& old = line.words[word];
        if (old.from != word_from_t::text)
            return leave(left_t::macro_number, line.name);
        said += (said.empty() ? "" : ", ") + std::string("+") + text;
        // An empty range at the old word's end, which inserts the text and removes nothing. The
        // text brings its own leading space.
        made.push_back({old.file, old.end, old.end, text});
    }
    if (!edit.appended.empty()) {
        replacement_t insertion;
        if (!append_words(line, edit.appended, &insertion))
            return leave(left_t::macro_number, line.name);
        said += (said.empty() ? "" : ", ") + std::string("+") + edit.appended;
        made.push_back(std::move(insertion));
    }
    if (made.empty())
        return;
    // Where it is said: the command, its name, and the option the numbers
    // are of; the line of the first word changed.
    std::string what = line.name.text;
    // For an option, the command's first word and the option are both said: a `rotate` of the
    // sequence run gives `$sequence "run" rotate`. For a whole command, first_word is 0 and the
    // name alone is added.
    if (!numbers.name.empty())
        what += " \"" + numbers.name + "\"";
    else if (!line.words.empty() && numbers.first_word > 0)
        what += " \"" + line.words[0].text + "\"";
    if (numbers.first_word > 0 && numbers.first_word < line.words.size())
        what += " " + line.words[numbers.first_word].text;
    // A command can span several lines, so the note points at the first changed word instead of
    // the command. A position at a word's end counts as within it, which catches insertions. If no
    // word matches, the command's name gives the place.
    const qc_word_t* first = &line.name;
    for (const replacement_t& each : made)
        for (const qc_word_t& word : line.words)
            if (word.file == each.file && word.begin <= each.begin && each.begin <= word.end && first == &line.name)
                first = &word;
    plan.report.notes += script.files[first->file].path + " line " + std::to_string(first->line) + ": " + what +
                         ": " + said + "\n";
    // Counts number commands, so two changed options of one $sequence count as two.
    ++plan.report.commands_changed;
    replacements.insert(replacements.end(), made.begin(), made.end());
}

void planner_t::mirror_numbers()
{
    for (const number_command_t& numbers : model.numbers)
        mirror_command(numbers);
    for (const untouched_item_t& item : model.untouched) {
        if (item.kind == untouched_t::macro_number)
            continue;  // said where a number that must change is one
        leave(left_of(item.kind), word_of(command(item.command), item.word));
    }
    for (const word_ref_t& ref : model.compiled_models)
        leave(left_t::compiled_model, command(ref.command).name);
}

int planner_t::write_scripts()
{
    // Only script jobs have a script_file of 0 or more, so the others are passed by. This must run
    // after mirror_numbers, which gathers the replacements, and after add_jobs, which makes the
    // jobs. A file that cannot be rewritten refuses the whole model, and no place is given with
    // the reason.
    for (model_job_t& job : plan.jobs) {
        if (job.script_file < 0)
            continue;
        auto file = static_cast<uint32_t>(job.script_file);
        std::string reason;
        if (rewrite_file(script, file, replacements, &job.bytes, &reason) != 0)
            return refuse(reason, nullptr);
        bool changed = false;
        for (const replacement_t& each : replacements)
            changed = changed || each.file == file;
        job.mode = changed ? "numbers rewritten" : "copied unchanged";
        const std::string& bytes = script.files[file].bytes;
        // Counts line ends, plus one for a last line without its own: "a\nb" gives 1 + 1 = 2,
        // "a\nb\n" also gives 2, and an empty file gives 0.
        plan.report.script_lines +=
            static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')) + (!bytes.empty() && bytes.back() != '\n');
    }
    return 0;
}

void planner_t::say_left()
{
    // Says one line for each kind that has places, in the enum's order. It has to come last, since
    // the earlier steps are still adding to these sets.
    for (size_t kind = 0; kind < static_cast<size_t>(left_t::count); ++kind)
        if (!left[kind].empty())
            warn(std::string(left_words[kind]) + ": " + places_text(script, left[kind]));
    for (const qc_command_t& line : script.commands)
        if (same_word(line.name.text, "$modelname") && !line.words.empty()) {
            warn("the mirror keeps $modelname \"" + line.words[0].text + "\" (" +
                 places_text(script, {place_of(line.name)}) +
                 "): compiled, it takes the original's place unless renamed");
            break;
        }
}

// ---- Writing ----------------------------------------------------------------

struct writing_t {
    const model_io_t* io;
    model_plan_t* plan;
};

// Does the job at index k and touches no other, so the order in which io.run calls it does not
// matter. Refused and shared jobs match neither branch and keep the result they were given.
// Running out of memory becomes the job's own failure instead of an exception passing through the
// caller's runner.
void write_job(void* context, size_t k)
{
    auto* writing = static_cast<writing_t*>(context);
    const model_io_t& io = *writing->io;
    model_job_t& job = writing->plan->jobs[k];
    try {
        if (job.kind == job_kind_t::mirror)
            job.result = io.mirror(io.context, job.path, job.options, &job.report);
        else if (job.kind == job_kind_t::write)
            job.result = io.write(io.context, job.path, job.bytes, &job.report);
    } catch (const std::bad_alloc&) {
        job.result = -1;
        job.report.error = smd_error_t::no_memory;
    }
}

}  // namespace

// Copied or rewritten files are compared by their bytes, mirrored ones by the rest pose they are
// given. The paths and the other options are not looked at, so the caller must compare only jobs
// for the same file run with the same options. An empty pose skips the memcmp, whose pointers may
// then be null.
bool same_output(const model_job_t& a, const model_job_t& b)
{
    if (a.kind != b.kind)
        return false;
    if (a.kind == job_kind_t::write)
        return a.bytes == b.bytes;
    return a.options.rest_count == b.options.rest_count &&
           (a.options.rest_count == 0 ||
            std::memcmp(a.options.rest, b.options.rest, a.options.rest_count * sizeof(smd_rest_bone_t)) == 0);
}

// write_job passes over a shared job, so its result stays as it was and it is reported with this
// mode.
void share_job(model_job_t& job)
{
    job.kind = job_kind_t::shared;
    job.mode = "written once, for an earlier model";
}

// The result is set here because write_job will not run the job; write_model then counts it as
// failed and reports it as not written.
void refuse_job(model_job_t& job, smd_error_t error)
{
    job.kind = job_kind_t::refused;
    job.result = -1;
    job.report.error = error;
}

// Works out the whole plan without writing: the scripts' new bytes and one job for each file. The
// plan should come in empty, since jobs, notes and warnings are appended to what it holds. A
// return of 0 does not mean that every file can be mirrored, as single jobs may have been refused.
int plan_model(const model_io_t& io, const std::string& script_path, const smd_options_t& options,
               model_plan_t* plan)
{
    try {
        folder_names_t names;
        names.folder = &io.folder;
        planner_t planner(io, options, *plan);
        script_status_t status;
        if (read_script(script_path, &names, &plan->script, &status) != 0) {
            plan->report.error = smd_error_t::model_script;
            plan->report.reason = status.reason;
            if (status.system_error != 0)
                plan->report.reason += std::string(": ") + std::strerror(status.system_error);
            // When reading stops before the status has a file in the list, the index has no entry
            // to take a path from, and the main script's path is reported instead.
            plan->report.error_file =
                status.file < plan->script.files.size() ? plan->script.files[status.file].path : script_path;
            plan->report.error_line = status.line;
            return -1;
        }
        if (read_model(plan->script, &names, &plan->model) != 0)
            throw std::bad_alloc();
        const model_t& model = plan->model;
        // The reference mesh's scale makes the rest pose; the model is
        // turned as its animations are, which place it (the first without
        // a rotation of its own), else as its reference mesh.
        placement_t reference, turned;
        // Both start from the reference mesh's first naming. Without a reference they keep the
        // default placement, a scale of 1 and a rotation of 90 about z.
        if (model.reference >= 0)
            reference = turned = model.files[static_cast<size_t>(model.reference)].namings[0].transform;
        for (const animation_t& animation : model.animations) {
            const placement_t& placed = model.files[animation.file].namings[animation.naming].transform;
            // An animation with its own `rotate` or `angles` does not show how the model as a
            // whole is turned, so the first one without either decides.
            if (placed.own_rotation == own_rotation_t::none) {
                turned = placed;
                break;
            }
        }
        planner.scale = reference.scale > 0 ? reference.scale : 1;
        // A rotation of 90 about z is the compiler's resting state, so the frame is given what
        // goes beyond it: 90 gives 0, and 135 gives 45. The fallback of 1 for the scale just above
        // lasts only until check_scales, which refuses such a model.
        planner.frame = make_model_frame(static_cast<int>(options.axis), turned.up_axis, turned.rotation[2] - 90);
        if (planner.check_scales() != 0 || planner.check_turns() != 0)
            return -1;
        // The order is fixed by what each step leaves for the next: the first frames feed the bind
        // pose, its names are needed to check the script's, the jobs take their rest poses from
        // it, and the replacements must be complete before the scripts are rewritten.
        planner.read_first_frames();
        planner.read_bind_pose();
        planner.check_bone_names();
        planner.add_jobs();
        planner.mirror_numbers();
        if (planner.write_scripts() != 0)
            return -1;
        planner.say_left();
        return 0;
    } catch (const std::bad_alloc&) {
        plan->report.error = smd_error_t::no_memory;
        plan->report.reason = "out of memory";
        return -1;
    }
}

int write_model(const model_io_t& io, model_plan_t* plan)
{
    writing_t writing{&io, plan};
    size_t count = plan->jobs.size();
    // A runner must have finished all jobs when it returns, because `writing` lives on this stack
    // frame and the results are read right after. Without a runner, the jobs run one by one in
    // their order.
    if (io.run)
        io.run(io.context, count, write_job, &writing);
    else
        for (size_t k = 0; k < count; ++k)
            write_job(&writing, k);
    int result = 0;
    try {
        // Cleared first, so that the list and the count describe this run alone. One failed job
        // makes the result -1 but does not keep the others from being written or listed.
        plan->report.files.clear();
        plan->report.failed = 0;
        for (model_job_t& job : plan->jobs) {
            smd_model_file_t file;
            file.path = job.path;
            file.role = job.role;
            file.mode = job.result == 0 ? job.mode : "not written";
            file.named_in = job.named_in;
            file.named_line = job.named_line;
            file.result = job.result;
            file.report = job.report;
            plan->report.failed += job.result != 0;
            result = job.result != 0 ? -1 : result;
            plan->report.files.push_back(std::move(file));
        }
    } catch (const std::bad_alloc&) {
        plan->report.error = smd_error_t::no_memory;
        return -1;
    }
    return result;
}

// refuse_outputs is called between planning and writing, when the paths are known and nothing has
// been written yet. It may change the jobs in the plan, for example with refuse_job or share_job.
// It is not called when planning fails, and then nothing is written.
int mirror_model(const model_io_t& io, const std::string& script_path, const smd_options_t& options,
                 void (*refuse_outputs)(void* context, model_plan_t* plan), void* context, model_plan_t* plan)
{
    if (plan_model(io, script_path, options, plan) != 0)
        return -1;
    if (refuse_outputs)
        refuse_outputs(context, plan);
    return write_model(io, plan);
}

}  // namespace smd_internal
