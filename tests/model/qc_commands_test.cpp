// What a script means for its mirror: the files it names and their roles,
// the placement of each, the number words of the commands a mirror
// changes, and what it leaves alone.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "model/commands.h"
#include "qc_folder.h"

using namespace smd_internal;

namespace {

// This table and the four below are indexed by the integer value of an enumerator, so their order
// must follow the enums. An enumerator inserted in the middle would shift the names after it, and
// one added at the end would read past the table.
const char* const role_names[] = {"reference", "lod", "physics", "animation", "flex", "vrd", "include"};
const char* const found_names[] = {"found", "unsupported", "missing", "ambiguous", "unlisted"};
const char* const kind_names[] = {"origin", "animation_origin", "animation_rotate", "animation_angles",
                                  "definebone", "attachment", "hbox", "hboxset", "bbox", "cbox", "eyeposition",
                                  "illumposition", "ikchain", "ikrule", "counterrotateto", "jigglebone",
                                  "jointconstrain", "masscenter"};
const char* const part_names[] = {"offset", "turn", "angles", "position", "fixup_position", "fixup_angles",
                                  "axes", "group", "mins", "maxs", "knee", "center", "option", "range",
                                  "limit", "friction"};
const char* const untouched_names[] = {"eyeball", "eyelid", "split", "vrd", "macro", "unknown", "collisiontext",
                                       "keyvalues"};

std::string numbers_text(const std::vector<double>& values)
{
    std::ostringstream out;
    for (size_t k = 0; k < values.size(); ++k)
        out << (k ? "," : "") << values[k];
    return out.str();
}

// Gives "path:line" for the file the word itself was read from, which is how a word of an included
// script shows that script's path and not model.qc.
std::string place_of(const script_t& script, const qc_word_t& word)
{
    return script.files[word.file].path + ":" + std::to_string(word.line);
}

// A file a line: its path, how it was found, and each naming's role, place
// and placement (what differs from the compiler's defaults).
std::string files_of(const script_t& script, const model_t& model)
{
    std::string out;
    for (size_t k = 0; k < model.files.size(); ++k) {
        const model_file_t& file = model.files[k];
        out += file.resolved.path + " " + found_names[static_cast<int>(file.resolved.found)];
        // The reference is an index into model.files, compared as a signed number so that a
        // negative value matches no file.
        if (static_cast<int32_t>(k) == model.reference)
            out += " (the reference)";
        // A file named several times is listed once, with its namings one after another on the
        // same line.
        for (const file_naming_t& naming : file.namings) {
            const placement_t& t = naming.transform;
            out += std::string(" ") + role_names[static_cast<int>(naming.role)] + "@" + place_of(script, naming.name);
            // An included script has a role and a place but no placement worth printing.
            if (naming.role == file_role_t::included_script)
                continue;
            out += " scale=" + numbers_text({t.scale});
            // The animation's own scale is kept apart from the scale in force and printed as a
            // factor: "1*2" is scale 1 in force and 2 from the option.
            if (t.animation_scale != 1)
                out += "*" + numbers_text({t.animation_scale});
            if (t.offset[0] != 0 || t.offset[1] != 0 || t.offset[2] != 0)
                out += " offset=" + numbers_text({t.offset[0], t.offset[1], t.offset[2]});
            // The unturned state is 0,0,90, not zero, so "rotation=0,0,0" in an expected text is a
            // real turn of -90 about Z.
            if (t.rotation[0] != 0 || t.rotation[1] != 0 || t.rotation[2] != 90)
                out += " rotation=" + numbers_text({t.rotation[0], t.rotation[1], t.rotation[2]});
            // The own flags tell a value given by an option of the file's own command from one
            // that was in force around it, even where the numbers would be the same.
            out += t.own_origin ? " own-origin" : "";
            out += t.own_rotation == own_rotation_t::rotate ? " own-rotate"
                   : t.own_rotation == own_rotation_t::angles ? " own-angles" : "";
            out += t.own_scale ? " own-scale" : "";
            // A negative index means that no animation places this file. Index 0 is valid and must
            // be printed.
            if (naming.placed_by >= 0)
                out += " placed-by=" + std::to_string(naming.placed_by);
        }
        out += "\n";
    }
    return out;
}

// A number command a line: its kind, place, name, bones, words and parts
// (a '*' after a number no rewriter may change).
std::string numbers_of(const script_t& script, const model_t& model)
{
    std::string out;
    for (const number_command_t& n : model.numbers) {
        const qc_command_t& command = script.commands[n.command];
        // A command may have no word at first_word, for instance when it has no words at all. Its
        // name then gives the place, which avoids an index past the end.
        const qc_word_t& first = n.first_word < command.words.size() ? command.words[n.first_word] : command.name;
        out += std::string(kind_names[static_cast<int>(n.kind)]) + " " + place_of(script, first);
        out += n.name.empty() ? "" : " " + n.name;
        for (const bone_word_t& bone : n.bones)
            out += " @" + bone.name;
        out += n.absolute ? " absolute" : "";
        out += n.rigid ? " rigid" : "";
        out += n.world_align ? " world_align" : "";
        out += n.set.empty() ? "" : " set=" + n.set;
        // Compared with the named constant, since animation 0 is a real index.
        if (n.animation != no_animation)
            out += " animation=" + std::to_string(n.animation);
        for (const number_part_t& part : n.parts) {
            out += std::string(" ") + part_names[static_cast<int>(part.part)];
            // A part found by an option word carries that word as its key, as in "knee(knee)=" or
            // "range(yaw_constraint)="; parts known by their position have none.
            out += part.key.empty() ? "=" : "(" + part.key + ")=";
            for (size_t k = 0; k < part.numbers.size(); ++k) {
                // The star follows its own number, so one part can mix both kinds: "1.5*,0,0" has
                // a first number that must stay and two that may change.
                std::ostringstream value;
                value << (k ? "," : "") << part.numbers[k].value << (part.numbers[k].rewritable ? "" : "*");
                out += value.str();
            }
        }
        out += "\n";
    }
    return out;
}

// Items share one line, each followed by a space, so the expected texts end in a space and have no
// line end.
std::string untouched_of(const script_t& script, const model_t& model)
{
    std::string out;
    for (const untouched_item_t& item : model.untouched)
        out += std::string(untouched_names[static_cast<int>(item.kind)]) + "@" +
               place_of(script, word_of(script.commands[item.command], item.word)) + " ";
    return out;
}

// An EXPECT, because a function that returns a value can't use ASSERT. After a failed read the
// test goes on with whatever the model holds.
model_t model_of(memory_folder_t& folder, const script_t& script)
{
    model_t model;
    EXPECT_EQ(read_model(script, &folder.names, &model), 0);
    return model;
}

// A model read from its files (model.qc the main script).
struct read_t {
    // The order of these three members matters: each is built from the ones above it, and C++
    // initializes members in the order of declaration. With the model above the script, it would
    // be read from a script not yet constructed.
    memory_folder_t folder;
    script_t script = read_script_of(folder);
    model_t model = model_of(folder, script);

    // Names only the folder; the script and then the model follow from their default initializers,
    // so constructing the object does all the reading.
    explicit read_t(std::map<std::string, std::string> files) : folder(std::move(files)) {}
};

// The checked-in model, loaded afresh by each test that declares one, so no test sees another's
// changes.
struct fixture_t : read_t {
    fixture_t() : read_t(files_under(SMD_TEST_DATA "/qc/model")) {}
};

TEST(ModelCommands, TheTestModelsFilesRolesAndPlacements)
{
    fixture_t m;
    // In walk.smd the origin's turn of -90 meets the base of 90 and gives 0. In the run files the
    // option's 45 replaces that turn instead of adding to it: 90 + 45 = 135. The physics file
    // names no placement of its own; it takes that of animation 0, hence the same 0,0,5 offset as
    // idle.smd and "placed-by=0".
    EXPECT_EQ(files_of(m.script, m.model),
              "Setup.qci found include@model.qc:6\n"
              "meshes/body.smd found (the reference) reference@Setup.qci:6 scale=2\n"
              "meshes/arms.smd found reference@Setup.qci:7 scale=3 own-scale\n"
              "anims/idle.smd found animation@model.qc:22 scale=2 offset=0,0,5 rotation=0,0,0 own-origin\n"
              "anims/walk.smd found animation@model.qc:24 scale=2 offset=1,2,3 rotation=0,0,0\n"
              "anims/run_a.smd found animation@model.qc:26 scale=2 offset=1,2,3 rotation=0,0,135 own-rotate\n"
              "anims/run_b.smd found animation@model.qc:26 scale=2 offset=1,2,3 rotation=0,0,135 own-rotate\n"
              "phys.smd found physics@model.qc:30 scale=2 offset=0,0,5 rotation=0,0,0 own-origin placed-by=0\n");
    // Fatal, as the lines below index into the list. The count is of animations, so run_a and
    // run_b, which share one command, make two.
    ASSERT_EQ(m.model.animations.size(), 4u);
    EXPECT_EQ(m.model.animations[0].name, "a_idle");
    EXPECT_EQ(m.model.animations[2].name, "@run");
    ASSERT_EQ(m.model.animation_uses.size(), 1u);
    // A sequence that names a declared animation is recorded as a use of it, not as another file.
    // Here the command whose first word is "idle" uses animation 0.
    EXPECT_EQ(m.model.animation_uses[0].animation, 0u);
    EXPECT_EQ(m.script.commands[m.model.animation_uses[0].command].words[0].text, "idle");
}

TEST(ModelCommands, TheTestModelsNumberWords)
{
    fixture_t m;
    EXPECT_EQ(numbers_of(m.script, m.model),
              "origin model.qc:8 offset=1,2,3 turn=-90\n"
              "definebone model.qc:9 root @root position=0,0,0 angles=0,0,0\n"
              "definebone model.qc:10 hand @hand @root position=1.5,-2.25,3 angles=10,20,30 fixup_position=0,0,0 "
              "fixup_angles=0,0,0\n"
              "attachment model.qc:14 grip @hand position=1.25*,0*,0* angles=0*,90*,0*\n"
              "attachment model.qc:14 $name$_tip @hand position=1*,0*,0*\n"
              "attachment model.qc:15 muzzle @hand position=1,2,3 angles=0,90,0\n"
              "attachment model.qc:16 eyes @root absolute position=0.5,-3.5,60\n"
              "hboxset model.qc:17 default\n"
              "hbox model.qc:18 hand_box @hand set=default group=4 mins=-1,-1,-1 maxs=1,1,1\n"
              "bbox model.qc:19 mins=-10,-12,0 maxs=14,10,70\n"
              "cbox model.qc:20 mins=0,0,0 maxs=0,0,0\n"
              "illumposition model.qc:21 position=2,-3,35\n"
              "animation_origin model.qc:22 animation=0 offset=0,0,5\n"
              "animation_rotate model.qc:27 animation=2 turn=45\n"
              "jointconstrain model.qc:33 @hand range(x)=-30,30 friction(x)=1\n"
              "jointconstrain model.qc:34 @hand range(y)=-10,45\n"
              "definebone model.qc:37 arm_L @arm_L @root position=4,1.5,2 angles=0,30,0\n"
              "definebone model.qc:38 arm_R @arm_R @root position=-4,1.5,2 angles=180,-30,0\n"
              "attachment model.qc:39 shell @arm_L position=0.5,-1,2 angles=10,-20,30\n"
              "attachment model.qc:40 sight @arm_R position=1,0.25,-0.5 axes=1,0,0,0,0.6,0.8\n"
              "hbox model.qc:41 @arm_L set=default group=6 mins=-1,-2,-0.5 maxs=3,1,2.5\n"
              "eyeposition model.qc:42 position=1.5,-2,64\n"
              "ikchain model.qc:43 left_arm @arm_L knee(knee)=0.7,-0.2,0.1\n"
              "jigglebone model.qc:44 hand @hand range(yaw_constraint)=-20,35 range(pitch_constraint)=-10,15\n");
    std::string macros;
    // One item for each starred number above: six for the grip attachment, three for the tip.
    for (int k = 0; k < 9; ++k)
        macros += "macro@model.qc:14 ";
    EXPECT_EQ(untouched_of(m.script, m.model), macros);
}

// Every number word a number command names is the word at that index.
TEST(ModelCommands, NumberWordsAreTheCommandsOwn)
{
    fixture_t m;
    for (const number_command_t& n : m.model.numbers)
        for (const number_part_t& part : n.parts)
            for (const number_t& number : part.numbers) {
                // at() throws on an index past the end, so a wrong index fails the test instead of
                // reading other memory.
                const qc_word_t& word = m.script.commands[n.command].words.at(number.word);
                // Parses the word again, to show that the stored value and the stored index belong
                // together.
                EXPECT_EQ(std::stod(word.text), number.value);
                // Both directions count: a word written in the script must be open to change, and
                // one from any other source must not be.
                EXPECT_EQ(number.rewritable, word.from == word_from_t::text);
                EXPECT_GE(number.word, n.first_word);
                // first_word and end_word form a half-open range, so one command's numbers can't
                // reach into the words that follow its part of the line.
                EXPECT_LT(number.word, n.end_word);
            }
}

// One shape for four suites: the script is the whole text of model.qc, and what `expected` holds
// depends on the suite that compares it.
struct script_case {
    const char* name;
    std::string script;
    std::string expected;
};

// Keeps failure messages to the case's name; otherwise googletest would dump the bytes of the
// struct.
void PrintTo(const script_case& c, std::ostream* os) { *os << c.name; }

// A script case's model, over one folder of files for every case.
struct case_t : read_t {
    // Static because it runs while the base class is still waiting for its argument, before the
    // object exists.
    static std::map<std::string, std::string> files_with(const std::string& script)
    {
        std::map<std::string, std::string> files{{"model.qc", script}};
        // The files are empty: these tests depend on which names exist, not on what is inside. A
        // name absent from this list, such as "nothing" or "fps", is how a case gets a missing
        // file.
        for (const char* name : {"a.smd", "b.smd", "c.smd", "ref.smd", "frames_a.smd", "lod1.smd", "phys.smd",
                                 "face.vta", "eyes.vta", "flex.vta", "bones.vrd", "sub/inner.smd", "sub/bones.vrd",
                                 "hood.dmx", "piece.vta"})
            files[name] = "";
        return files;
    }
    explicit case_t(const script_case& c) : read_t(files_with(c.script)) {}
};

// Each suite needs a class of its own, because the cases are attached to the class name; sharing
// one would run every list through every test.
class ModelPlacements : public testing::TestWithParam<script_case> {};

TEST_P(ModelPlacements, AsTheCompilerPlacesThem)
{
    case_t read(GetParam());
    // Compares the full listing, so an extra file, a missing one or a changed order fails as
    // surely as a wrong number.
    EXPECT_EQ(files_of(read.script, read.model), GetParam().expected);
}

// Rotations can be checked by hand from the base of 90 about Z: "rotate 30" gives 120, and
// "$origin 1 2 3 45" gives 135. The later "$origin 4 5 6" has no turn, so the 45 stays in force
// and the result is 135 again. "angles 1 2 3" gives 1,2,93: the base is still added to Z, while
// the origin's 30 and the up axis drop out.
const script_case placement_cases[] = {
    {"OptionsAfterTheFirstAnimationAreItsOwn", "$sequence s \"a\" origin 1 2 3 \"b\"\n",
     "a.smd found animation@model.qc:1 scale=1 offset=1,2,3 own-origin\n"
     "b.smd found animation@model.qc:1 scale=1 offset=1,2,3 own-origin\n"},
    {"LaterFilesTakeTheFirstsFinalPlacement", "$sequence s \"a\" \"b\" rotate 30 scale 2\n",
     "a.smd found animation@model.qc:1 scale=1*2 rotation=0,0,120 own-rotate own-scale\n"
     "b.smd found animation@model.qc:1 scale=1*2 rotation=0,0,120 own-rotate own-scale\n"},
    {"BeforeTheFirstAnimationAnOptionIsAFile", "$sequence s fps 30 \"a\"\n",
     "fps missing animation@model.qc:1 scale=1\n"
     "a.smd found animation@model.qc:1 scale=1\n"},
    {"ASequenceChangesTheNamedAnimationItStartsWith",
     "$animation x \"a\" fps 30\n$sequence s \"x\" \"b\" origin 0 0 1\n$sequence t \"x\"\n",
     "a.smd found animation@model.qc:1 scale=1 offset=0,0,1 own-origin\n"
     "b.smd found animation@model.qc:2 scale=1 offset=0,0,1 own-origin\n"},
    {"ANamedAnimationLaterInTheSequenceKeepsItsOwn", "$animation x \"a\"\n$sequence s \"b\" \"x\" rotate 10\n",
     "a.smd found animation@model.qc:1 scale=1\n"
     "b.smd found animation@model.qc:2 scale=1 rotation=0,0,100 own-rotate\n"},
    {"AnAnimationDeclaredLaterIsAFile", "$sequence s \"x\"\n$animation x \"a\"\n",
     "x missing animation@model.qc:1 scale=1\n"
     "a.smd found animation@model.qc:2 scale=1\n"},
    {"OptionWordsMatchByPrefix", "$sequence s \"a\" frames_a 1 2 looping startframe 3 weights w \"b\"\n",
     "a.smd found animation@model.qc:1 scale=1\n"
     "b.smd found animation@model.qc:1 scale=1\n"},
    {"NumbersAreNoFiles", "$sequence s \"a\" 30 -1.5 \"2\"\n",
     "a.smd found animation@model.qc:1 scale=1\n"
     "2 missing animation@model.qc:1 scale=1\n"},
    {"OriginsOffsetAndTurnInForce", "$origin 1 2 3 45\n$sequence s \"a\"\n$origin 4 5 6\n$sequence t \"b\"\n",
     "a.smd found animation@model.qc:2 scale=1 offset=1,2,3 rotation=0,0,135\n"
     "b.smd found animation@model.qc:4 scale=1 offset=4,5,6 rotation=0,0,135\n"},
    {"UpAxisTurnsAboutXOrY", "$upaxis Y\n$sequence s \"a\" rotate 10\n$upaxis -x\n$sequence t \"b\"\n$upaxis z\n"
     "$sequence u \"c\"\n",
     "a.smd found animation@model.qc:2 scale=1 rotation=90,0,100 own-rotate\n"
     "b.smd found animation@model.qc:4 scale=1 rotation=0,-90,90\n"
     "c.smd found animation@model.qc:6 scale=1\n"},
    {"AnglesReplaceTheWholeRotation", "$upaxis y\n$origin 0 0 0 30\n$sequence s \"a\" angles 1 2 3\n",
     "a.smd found animation@model.qc:3 scale=1 rotation=1,2,93 own-angles\n"},
    {"AppendChangesTheSequencesFirstAnimation",
     "$sequence s \"a\" \"b\"\n$append s origin 1 1 1\n$continue s\nrotate 5\n$animation x \"c\"\n$prepend x scale 3\n",
     "a.smd found animation@model.qc:1 scale=1 offset=1,1,1 rotation=0,0,95 own-origin own-rotate\n"
     "b.smd found animation@model.qc:1 scale=1\n"
     "c.smd found animation@model.qc:5 scale=1*3 own-scale\n"},
    {"ScaleInForceAndAMeshsOwn",
     "$body a \"a\" scale 3\n$scale 2\n$body b \"b\"\n$model c \"c\" scale 4 {\n}\n"
     "$bodygroup g {\n  studio \"ref\" scale 5\n  studio \"phys\"\n}\n",
     "a.smd found (the reference) reference@model.qc:1 scale=3 own-scale\n"
     "b.smd found reference@model.qc:3 scale=2\n"
     "c.smd found reference@model.qc:4 scale=4 own-scale\n"
     "ref.smd found reference@model.qc:7 scale=5 own-scale\n"
     "phys.smd found reference@model.qc:8 scale=2\n"},
    {"ASequencesOwnBlockAndEvents",
     "$sequence s \"a\" {\n  { event AE_X 1 \"b\" }\n  event 2 3\n  \"c\" fps 10 { event 4 5 }\n}\n",
     "a.smd found animation@model.qc:1 scale=1\n"
     "c.smd found animation@model.qc:4 scale=1\n"},
};

// The case's name becomes part of the test's name, so it must be unique in its list and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(, ModelPlacements, testing::ValuesIn(placement_cases),
                         [](const testing::TestParamInfo<script_case>& info) { return info.param.name; });

class ModelFiles : public testing::TestWithParam<script_case> {};

TEST_P(ModelFiles, NamedWithTheirRoles)
{
    case_t read(GetParam());
    const script_t& script = read.script;
    const model_t& model = read.model;
    std::string out;
    // A shorter listing than files_of: only the role and line of each naming, with '*' for the
    // reference, so these cases don't change when placements do.
    for (size_t k = 0; k < model.files.size(); ++k) {
        const model_file_t& file = model.files[k];
        out += file.resolved.path + (static_cast<int32_t>(k) == model.reference ? "*" : "") + " " +
               found_names[static_cast<int>(file.resolved.found)];
        for (const file_naming_t& naming : file.namings)
            out += std::string(" ") + role_names[static_cast<int>(naming.role)] + ":" +
                   std::to_string(naming.name.line);
        out += "\n";
    }
    // Compiled models are kept apart from the files and are never looked up here; the reference
    // leads back to the word in the script that named them.
    for (const word_ref_t& compiled : model.compiled_models)
        out += "compiled " + script.commands[compiled.command].words[compiled.word].text + "\n";
    EXPECT_EQ(out, GetParam().expected);
}

// "ref", "REF.smd" and "ref" again make one file with three namings, so case and a left-out
// extension don't split it. A missing name has no file to settle on: "nothing" from a body and
// "nothing.smd" from a collision model stay two entries. "hood" finds hood.dmx, and the file is
// listed as unsupported instead of missing.
const script_case file_cases[] = {
    {"ANameTwiceIsOneFile", "$body x \"ref\"\n$sequence idle \"REF.smd\"\n$sequence run ref\n",
     "ref.smd* found reference:1 animation:2 animation:3\n"},
    {"TheFirstStudioOfTheFirstBodygroup", "$bodygroup g\n{\n  blank\n  studio \"a\"\n  studio b.smd\n}\n$body c \"c\"\n",
     "a.smd* found reference:4\nb.smd found reference:5\nc.smd found reference:7\n"},
    {"ModelFlexFilesOutsideTheirBlockOnly",
     "$model m \"ref\" {\n  flexfile \"face\" {\n    flex blink frame 1 split 0.5\n    flexpair squint 1 frame 2\n  }\n"
     "  eyelid upper_right \"eyes\" lowerer 1 -0.2 neutral 0 0 raiser 2 0.2 split 0.1 eyeball righteye\n"
     "  eyeball righteye bone 1 2 3 eye 1 0 iris 0.3\n  mouth 0 jaw bone 0 1 0\n"
     "  flexcontroller eyes range -1 1 eyes_updown\n  %eyes_updown = eyes_updown\n} flex smile \"flex\" "
     "frame 1\n",
     "ref.smd* found reference:1\nface.vta found flex:2\neyes.vta found flex:6\nflex.vta found flex:11\n"},
    {"LodsAndPhysics",
     "$lod 10 {\n  replacemodel \"ref\" \"lod1\" reverse\n  replacebone a b\n}\n$shadowlod\n{\n  replacemodel ref lod1\n}\n"
     "$collisionjoints \"phys\" {\n  $mass 1\n}\n",
     "lod1.smd found lod:2 lod:7\nphys.smd found physics:9\n"},
    {"CdForMeshesNotForProceduralBones", "$cd sub\n$body x \"inner\"\n$proceduralbones \"bones.vrd\"\n",
     "sub/inner.smd* found reference:2\nbones.vrd found vrd:3\n"},
    {"ACompiledModelIsNoFile", "$includemodel \"other/anims.mdl\"\n$body x ref\n",
     "ref.smd* found reference:2\ncompiled other/anims.mdl\n"},
    {"FakeVtaPieces", "$fakevta f {\n  appendvta \"piece\" 1\n}\n", "piece.vta found flex:2\n"},
    {"DmxRefused", "$body x \"hood\"\n", "hood.dmx* unsupported reference:1\n"},
    {"MissingFilesKept", "$body x \"nothing\"\n$collisionmodel \"nothing\"\n",
     "nothing* missing reference:1\nnothing.smd missing physics:2\n"},
};

INSTANTIATE_TEST_SUITE_P(, ModelFiles, testing::ValuesIn(file_cases),
                         [](const testing::TestParamInfo<script_case>& info) { return info.param.name; });

class ModelNumbers : public testing::TestWithParam<script_case> {};

TEST_P(ModelNumbers, LocatedWithTheirBones)
{
    case_t read(GetParam());
    // The two listings are simply joined. Each number command ends its line, so the untouched
    // items form a last line without a line end.
    EXPECT_EQ(numbers_of(read.script, read.model) + untouched_of(read.script, read.model), GetParam().expected);
}

const script_case number_cases[] = {
    {"DefineBoneLocked", "$definebone \"b\" \"p\" locked 1 2 3 4 5 6\n",
     "definebone model.qc:1 b @b @p position=1,2,3 angles=4,5,6\n"},
    {"AttachmentOptions",
     "$attachment a b 1 2 3 rigid world_align rotate 90\n$attachment c d 0 0 0 x_and_z_axes 1 0 0 0 0 1 absolute\n",
     "attachment model.qc:1 a @b rigid world_align position=1,2,3 angles=90\n"
     "attachment model.qc:2 c @d absolute position=0,0,0 axes=1,0,0,0,0,1\n"},
    {"HboxWithoutName", "$hbox 0 \"b\" -1 -2 -3 1 2 3\n", "hbox model.qc:1 @b group=0 mins=-1,-2,-3 maxs=1,2,3\n"},
    {"EyeAndIllumPositions", "$eyeposition 1 2 3\n$illumposition 4 5 6 \"bone\"\n",
     "eyeposition model.qc:1 position=1,2,3\nillumposition model.qc:2 @bone position=4,5,6\n"},
    {"IkChain", "$ikchain lfoot foot_l z 1 knee 0.7 0 1 center 0 0 1 pad 2 height 30 floor 0\n",
     "ikchain model.qc:1 lfoot @foot_l option(z)=1 knee(knee)=0.7,0,1 center(center)=0,0,1 option(pad)=2 "
     "option(height)=30 option(floor)=0\n"},
    {"JiggleBoneConstraints",
     "$jigglebone \"hair\"\n{\n  is_flexible\n  {\n    length 10\n    yaw_constraint -20 20\n    pitch_constraint -5 10\n"
     "    angle_constraint 30\n  }\n  has_base_spring\n  {\n    left_constraint -1 2\n    forward_constraint 0 0\n  }\n}\n",
     "jigglebone model.qc:1 hair @hair range(yaw_constraint)=-20,20 range(pitch_constraint)=-5,10 "
     "limit(angle_constraint)=30 range(left_constraint)=-1,2 range(forward_constraint)=0,0\n"},
    {"CollisionBlock", "$collisionmodel \"phys\" {\n  $masscenter 1 2 3\n  $jointconstrain b z fixed\n  $rootbone r\n}\n",
     "masscenter model.qc:2 position=1,2,3\njointconstrain model.qc:3 @b\n"},
    {"AnimationOptionsOfIkRules",
     "$sequence s \"a\" ikrule lfoot touch bone_l fakeorigin 1 2 3 fakerotate 4 5 6 usesource counterrotateto b 7 8 9\n",
     "ikrule model.qc:1 lfoot animation=0 offset(fakeorigin)=1,2,3 angles(fakerotate)=4,5,6\n"
     "counterrotateto model.qc:1 @b animation=0 angles=7,8,9\n"},
    {"ANumberAVariableMadeIsNoOnesToChange", "$definevariable x 1.5\n$origin $x$ 0 0\n",
     "origin model.qc:2 offset=1.5*,0,0\nmacro@model.qc:2 "},
    {"WhatIsLeftAlone",
     "$model m ref {\n  eyeball e b 0 0 0 m 1 0 i 1\n  eyelid upper \"eyes\" split 0.5\n  flexfile \"face\" {\n"
     "    flexpair f 0.2 frame 1\n  }\n}\n$proceduralbones bones.vrd\n$collisiontext {\n  break { \"model\" \"x\" }\n}\n"
     "$keyvalues { prop_data { health 10 } }\n$sequence s \"a\" keyvalues { k 1 }\n$newcommand 1 2\n$controller 0 b x -1 1\n"
     "$texturegroup skins { { \"a\" } }\n",
     "eyeball@model.qc:2 eyelid@model.qc:3 split@model.qc:3 split@model.qc:5 vrd@model.qc:8 collisiontext@model.qc:9 "
     "keyvalues@model.qc:12 keyvalues@model.qc:13 unknown@model.qc:14 unknown@model.qc:15 "},
};

INSTANTIATE_TEST_SUITE_P(, ModelNumbers, testing::ValuesIn(number_cases),
                         [](const testing::TestParamInfo<script_case>& info) { return info.param.name; });

// An attachment's frame is its last frame option, as the compiler reads
// the line; its numbers are that option's.
class ModelAttachments : public testing::TestWithParam<script_case> {};

TEST_P(ModelAttachments, TakeTheirLastFrameOption)
{
    case_t read(GetParam());
    // Fatal, since the next step takes the first command; it also shows that the case produced
    // nothing else.
    ASSERT_EQ(read.model.numbers.size(), 1u);
    attachment_t a;
    // A refused attachment ends the test here, before any field of `a` is read. The fixed text
    // lets such a case share the table with the others.
    if (!read_attachment(read.model.numbers[0], &a)) {
        EXPECT_EQ("not read", GetParam().expected);
        return;
    }
    // Indexed by the frame's integer value, so the order must follow attachment_frame_t.
    const char* const frames[] = {"none", "absolute", "rotate", "axes"};
    // The frame and the absolute flag are printed separately because they can differ: "absolute
    // rotate 7 8 9" has the frame rotate and still keeps the flag. With absolute as the last
    // option the word appears twice.
    std::string text = std::string(frames[static_cast<int>(a.frame)]) + (a.absolute ? " absolute" : "") +
                       " position=" + numbers_text({a.position[0], a.position[1], a.position[2]});
    // Only the numbers of the chosen frame are printed. Those of an option that was overruled
    // don't count, so they aren't compared.
    if (a.frame == attachment_frame_t::rotate)
        text += " rotate=" + numbers_text({a.rotate[0], a.rotate[1], a.rotate[2]});
    if (a.frame == attachment_frame_t::axes)
        text += " x=" + numbers_text({a.x_axis[0], a.x_axis[1], a.x_axis[2]}) +
                " z=" + numbers_text({a.z_axis[0], a.z_axis[1], a.z_axis[2]});
    EXPECT_EQ(text, GetParam().expected);
}

// Left-out angles become zero, so "rotate 5" reads as 5,0,0, but the axes need all six numbers and
// the position all three: "x_and_z_axes 1 0 0" and a position of "1 2" are refused. In "rotate 1 2
// 3 rotate 4 5 6" the second replaces the first entirely; nothing is added up.
const script_case attachment_cases[] = {
    {"OnItsBone", "$attachment a b 1 2 3\n", "none position=1,2,3"},
    {"AxesAfterRotate", "$attachment a b 1 2 3 rotate 10 20 30 x_and_z_axes 0 1 0 0 0 1\n",
     "axes position=1,2,3 x=0,1,0 z=0,0,1"},
    {"RotateAfterAxesItsAnglesLeftOutZero", "$attachment a b 1 2 3 x_and_z_axes 0 1 0 0 0 1 rotate 5\n",
     "rotate position=1,2,3 rotate=5,0,0"},
    {"TheLastOfTwoRotates", "$attachment a b 1 2 3 rotate 1 2 3 rotate 4 5 6\n", "rotate position=1,2,3 rotate=4,5,6"},
    {"AbsoluteLast", "$attachment a b 1 2 3 rotate 10 20 30 absolute\n", "absolute absolute position=1,2,3"},
    {"AbsoluteThenRotate", "$attachment a b 1 2 3 absolute rotate 7 8 9\n",
     "rotate absolute position=1,2,3 rotate=7,8,9"},
    {"AxesWithoutTheirSixNumbers", "$attachment a b 1 2 3 x_and_z_axes 1 0 0\n", "not read"},
    {"WithoutItsPosition", "$attachment a b 1 2\n", "not read"},
};

INSTANTIATE_TEST_SUITE_P(, ModelAttachments, testing::ValuesIn(attachment_cases),
                         [](const testing::TestParamInfo<script_case>& info) { return info.param.name; });

}  // namespace
