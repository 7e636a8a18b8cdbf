// What a model's script means for its mirror: the files it names and their
// roles, the compiler's placement of each (the $scale, $origin and $upaxis
// in force, an animation's own options), the commands whose numbers a
// mirror may change with those numbers' words, and what it cannot change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/resolve.h"
#include "model/script.h"
#include "skeleton/compiled.h"

namespace smd_internal {

inline constexpr uint32_t no_command = UINT32_MAX;
inline constexpr uint32_t name_word = UINT32_MAX;  // a command's own name, where a word's index is asked

// A command's word by its index (name_word: the command's name).
// A word that is a decimal number, as the compiler reads one.
bool read_number(const qc_word_t& word, double* value);

inline const qc_word_t& word_of(const qc_command_t& command, uint32_t word)
{
    return word == name_word ? command.name : command.words[word];
}

enum class file_role_t : uint8_t {
    reference_mesh,    // $body, $model, $bodygroup's studio
    lod_mesh,          // $lod's and $shadowlod's replacemodel TO
    physics_mesh,      // $collisionmodel, $collisionjoints
    animation,         // $sequence, $animation
    flex_vta,          // $model's flexfile, flex, flexpair, defaultflex and eyelid files; $fakevta's appendvta
    procedural_bones,  // $proceduralbones (.vrd)
    included_script,   // $include
};

enum class own_rotation_t : uint8_t { none, rotate, angles };

// The compiler's placement of a file where the script names it. A mesh is
// read in SMD space times `scale`; an animation's root bones are then
// moved to R·(p − offset), R the rotation. A file the compiler has read
// once is read again with the scale of its first naming.
struct placement_t {
    double scale = 1;            // the $scale in force; a mesh's own `scale` instead
    double animation_scale = 1;  // an animation's own `scale`, on top of `scale`
    double offset[3] = {0, 0, 0};     // the $origin x y z in force, or an animation's own `origin`
    double rotation[3] = {0, 0, 90};  // degrees about x, y, z: R = Rz(z)·Ry(y)·Rx(x)
    up_axis_t up_axis = up_axis_t::z;  // the $upaxis in force (it set rotation's x and y; z: none)
    // The naming's own options: `origin` replaces the offset; `rotate θ` the
    // rotation's z (θ + 90), `angles a b c` all of it (a, b, c + 90);
    // `scale` a mesh's scale, or an animation's on top of it.
    bool own_origin = false;
    own_rotation_t own_rotation = own_rotation_t::none;
    bool own_scale = false;
};

// One place where the script names a file.
struct file_naming_t {
    file_role_t role = file_role_t::reference_mesh;
    uint32_t command = no_command;  // in script_t::commands; no_command for an $include
    uint32_t word = 0;              // the name's index in the command's words (an $include's in script_t::includes)
    qc_word_t name;                 // the name as written, and where
    placement_t transform;
    // A physics mesh is placed as the model's first animation is: that
    // animation (in model_t::animations), -1 when there is none.
    int32_t placed_by = -1;
};

// A file the script names, once however many times it names it.
struct model_file_t {
    resolved_t resolved;
    std::vector<file_naming_t> namings;
};

bool has_role(const model_file_t& file, file_role_t role);

// Every animation the compiler makes: each $animation, and each file a
// $sequence names (called "@" and the sequence's name). Its placement, as
// the whole script leaves it, is its naming's transform.
struct animation_t {
    std::string name;
    uint32_t command = 0;  // the $animation or $sequence that makes it
    uint32_t file = 0;     // in model_t::files
    uint32_t naming = 0;   // in that file's namings
};

inline constexpr uint32_t no_animation = UINT32_MAX;  // a $declareanimation's, which has no file

// A word of a $sequence that names an earlier animation instead of a file.
struct animation_use_t {
    uint32_t command = 0;
    uint32_t word = 0;
    uint32_t animation = no_animation;
};

enum class number_kind_t : uint8_t {
    origin,             // $origin x y z [w]
    animation_origin,   // `origin x y z` of a $sequence, $animation, $append, $prepend or $continue
    animation_rotate,   // `rotate θ`, likewise
    animation_angles,   // `angles a b c`, likewise
    define_bone,        // $definebone NAME PARENT [locked|unlocked] x y z p yw r [x y z p yw r]
    attachment,         // $attachment NAME BONE x y z [absolute] [rigid] [world_align] [rotate p [yw [r]]] [x_and_z_axes x y z x y z]
    hbox,               // $hbox GROUP BONE x y z x y z [NAME]
    hbox_set,           // $hboxset NAME: the $hbox after it are in its set (no numbers)
    bbox,               // $bbox x y z x y z
    cbox,               // $cbox x y z x y z
    eye_position,       // $eyeposition x y z
    illum_position,     // $illumposition x y z [BONE]
    ik_chain,           // $ikchain NAME BONE [x|y|z|xr|... value] [height h] [pad p] [floor f] [knee x y z] [center x y z]
    ik_rule,            // an `ikrule` option's fakeorigin x y z and fakerotate p yw r
    counter_rotate_to,  // `counterrotateto BONE p yw r`
    jiggle_bone,        // $jigglebone BONE { ... }: its constraints
    joint_constrain,    // $jointconstrain BONE x|y|z free|fixed|limit [min max [friction]] in a collision block
    mass_center,        // $masscenter x y z in a collision block
};

enum class part_t : uint8_t {
    offset,          // $origin's and `origin`'s x y z, `fakeorigin`'s
    turn,            // $origin's w, `rotate`'s θ
    angles,          // `angles`; $definebone's and `rotate`'s p yw r; `fakerotate`; `counterrotateto`
    position,        // $definebone, $attachment, $eyeposition, $illumposition, $masscenter
    fixup_position,  // $definebone's second position
    fixup_angles,    // and angles
    x_and_z_axes,    // $attachment's two axes
    group,           // $hbox's group
    mins,            // $hbox, $bbox, $cbox
    maxs,
    knee,            // $ikchain
    center,
    option,          // $ikchain's height, pad, floor and axis values (key: the word)
    range,           // $jigglebone's NAME_constraint min max, $jointconstrain's min max (key: the axis word)
    limit,           // $jigglebone's angle_constraint
    friction,        // $jointconstrain's friction
};

struct number_t {
    uint32_t word = 0;        // its index in the command's words
    double value = 0;         // as read (0 when the word is no number)
    bool rewritable = false;  // a number of the script's own text
};

struct number_part_t {
    part_t part = part_t::position;
    std::string key;  // the option word it follows (lower case): "knee", "yaw_constraint", an axis; "" none
    std::vector<number_t> numbers;
};

struct bone_word_t {
    uint32_t word = 0;
    std::string name;
};

// A command (or an option of one, or a command of a block) with numbers a
// mirror may change.
struct number_command_t {
    number_kind_t kind = number_kind_t::origin;
    uint32_t command = 0;     // in script_t::commands: the command, or the one whose option or block it is
    uint32_t first_word = 0;  // its words, [first_word, end_word) of that command's (the name not counted)
    uint32_t end_word = 0;
    std::string name;         // the attachment's, bone's, chain's, box's or set's name; an ikrule's chain
    std::vector<bone_word_t> bones;  // the bones it names
    std::vector<number_part_t> parts;
    bool absolute = false;     // $attachment's words
    bool rigid = false;
    bool world_align = false;
    // $attachment's last frame option (`absolute`, `rotate`, `x_and_z_axes`:
    // the compiler takes the last), its part in `parts` (-1: none) and its
    // word.
    attachment_frame_t frame = attachment_frame_t::none;
    int32_t frame_part = -1;
    uint32_t frame_word = 0;
    std::string set;           // $hbox: its $hboxset ("" the default)
    uint32_t animation = no_animation;  // animation_*: the animation it places
    // What is in force at the command: its $scale (which the compiler puts
    // on $attachment and $hbox numbers), $origin and $upaxis.
    placement_t state;
};

// The part of a number command, or null.
const number_part_t* find_part(const number_command_t& command, part_t part);

// An $attachment's numbers as the compiler takes them (rotate's angles
// left out read as 0), its line's rotation that in force there: false
// without its position, or an x_and_z_axes frame without its six numbers.
bool read_attachment(const number_command_t& command, attachment_t* attachment);

// What a mirror cannot change, by kind.
enum class untouched_t : uint8_t {
    eyeball,           // $model's eyeball
    eyelid,            // $model's eyelid
    flex_split,        // flexpair's split, flex's and eyelid's split
    procedural_bones,  // $proceduralbones (its .vrd)
    macro_number,      // a number of a command above that a macro or a variable makes
    unknown_numbers,   // a command (or option) with numbers this layer does not know how to change
    collision_text,    // $collisiontext
    key_values,        // $keyvalues, a sequence's keyvalues
};

struct untouched_item_t {
    untouched_t kind = untouched_t::unknown_numbers;
    uint32_t command = 0;
    uint32_t word = name_word;  // the word concerned (name_word: the command itself)
};

struct word_ref_t {
    uint32_t command = 0;
    uint32_t word = 0;
};

struct model_t {
    std::vector<model_file_t> files;  // the included scripts, then every other file in the order first named
    int32_t reference = -1;           // the first reference mesh (in files), -1 none
    std::vector<animation_t> animations;
    std::vector<animation_use_t> animation_uses;
    std::vector<number_command_t> numbers;
    std::vector<untouched_item_t> untouched;
    std::vector<word_ref_t> compiled_models;  // $includemodel NAME: another compiled model, not a file
    std::vector<word_ref_t> bone_words;       // bones named by commands other than the number commands
};

// What `script` means, its files found in the model's folder: 0, or -1 when
// out of memory.
int read_model(const script_t& script, folder_names_t* names, model_t* model);

}  // namespace smd_internal
