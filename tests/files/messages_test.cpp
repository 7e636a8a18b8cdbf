// What the library says about a file's result: the notes and hints a model
// earns (counted by the pass, so the same over any chunking), the reasons
// for failures, and a batch's notes said once per kind.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "smd_reflect.h"

namespace {

// Runs small models, held as strings, through the mirroring pass and compares the library's
// messages about them byte for byte, stream and exit code left aside. Some tests take the report
// from reflect_buffer, others fill one by hand to reach failures no small model can cause. Either
// report goes to describe_file, which appends to a text. Given a batch as well, describe_file
// holds notes and shared refusals back there, and describe_batch_end, called after the last file,
// says them with their counts. The model strings are shared by several tests, so a change to one
// moves the expected text of others.
const char* const triangle = "0 1 2 3 0 0 1 0 0\n0 2 2 3 0 0 1 0 0\n0 3 2 3 0 0 1 0 0\n";

// Takes one model through both halves: reflect_buffer fills the report, then describe_file turns
// it into text with result 0, as for a file that succeeded. The same options go to both calls,
// since the notes depend on what was asked for as well as on what was found. The two checks do not
// stop the test, so a failed pass also shows up as a wrong text.
std::string describe(const std::string& model, const smd_options_t& options = {}, smd_message_options_t how = {})
{
    std::string output;
    smd_report_t report;
    EXPECT_EQ(reflect_buffer(model.data(), model.size(), &output, options, &report), 0);
    std::string text;
    EXPECT_EQ(describe_file("m.smd", "out.smd", 0, report, options, how, &text), 0);
    return text;
}

// Two frames, time 0 and time 1, are what earn the animation note; the pose below has the same
// bone and only one frame, and gets the nothing-mirrored note instead.
const std::string animation = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 1 2 3 0 0 0\n"
                              "time 1\n0 2 2 3 0 0 0\nend\n";
const std::string pose = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 1 2 3 0 0 0\nend\n";
const std::string flex = "version 1\nskeleton\ntime 0\nend\nvertexanimation\ntime 0\n0 1 2 3 0 0 1\nend\n";
const std::string mesh = std::string("version 1\ntriangles\nwood\n") + triangle + "end\n";
// The middle vertex sits on bone 1 and the other two on bone 0, which is enough to count as
// skinned.
const std::string two_bones = "version 1\ntriangles\nwood\n0 1 2 3 0 0 1 0 0\n1 2 2 3 0 0 1 0 0\n"
                              "0 3 2 3 0 0 1 0 0\nend\n";
// Every vertex names bone 0 first, so only the links tell that this mesh is skinned: the first
// vertex has 2 links, bone 0 at 0.5 and bone 3 at 0.5.
const std::string linked = "version 1\ntriangles\nwood\n0 1 2 3 0 0 1 0 0 2 0 0.5 3 0.5\n"
                           "0 2 2 3 0 0 1 0 0 1 0 1\n0 3 2 3 0 0 1 0 0 1 0 1\nend\n";
// Here the single link repeats the vertex's own bone 0 at full weight, so the mesh still hangs on
// one bone and earns no hint.
const std::string linked_to_its_bone = "version 1\ntriangles\nwood\n0 1 2 3 0 0 1 0 0 1 0 1.000000\n"
                                       "0 2 2 3 0 0 1 0 0 1 0 1.000000\n0 3 2 3 0 0 1 0 0 1 0 1.000000\nend\n";
// One link, then a number past it that names no bone.
const std::string linked_to_its_bone_and_more = "version 1\ntriangles\nwood\n0 1 2 3 0 0 1 0 0 1 0 1.0 7\n"
                                                "0 2 2 3 0 0 1 0 0 1 0 1.0 7\n0 3 2 3 0 0 1 0 0 1 0 1.0 7\nend\n";
// A side bone with no partner, as --same-skeleton warns of it.
const std::string unpaired_rig = "version 1\nnodes\n0 \"root\" -1\n1 \"arm_L\" 0\nend\nskeleton\ntime 0\n"
                                 "0 0 0 0 0 0 0\n1 1 0 0 0 0 0\nend\ntriangles\nwood\n0 1 2 3 0 0 1 0 0\n"
                                 "1 2 2 3 0 0 1 0 0\n0 3 2 3 0 0 1 0 0\nend\n";

// Kept in one place because a mesh on two bones, a mesh with links, the large model and the
// verbose output all have to end in this same line.
const std::string skinned_hint = "smd-reflect: m.smd: a skinned mesh: mirrored, but its skeleton was left as it was "
                                 "and no longer fits it; --skeleton mirrors the skeleton too\n";

std::string output_sink;  // mirrors nobody reads

// One row: a model, the options to mirror it with and the complete text wanted, where an empty
// string means that nothing at all is said. same_skeleton comes last with a default, so that rows
// which do not need it can leave it out.
struct note_case {
    const char* name;
    const std::string* model;
    bool skeleton;
    std::string want;
    bool same_skeleton = false;
};

TEST(Messages, EachKindOfModelGetsItsNote)
{
    const note_case cases[] = {
        {"mesh", &mesh, false, ""},
        {"animation", &animation, false,
         "smd-reflect: m.smd: an animation (skeleton frames, no triangles): copied unchanged; --skeleton mirrors "
         "it\n"},
        {"animation with --skeleton", &animation, true, ""},
        {"one-frame pose", &pose, false, "smd-reflect: m.smd: nothing mirrored; copied unchanged\n"},
        {"vertex animation", &flex, false,
         "smd-reflect: m.smd: vertex animation and no triangles: copied unchanged; --skeleton mirrors it\n"},
        {"mesh on two bones", &two_bones, false, skinned_hint},
        {"mesh on two bones with --skeleton", &two_bones, true, ""},
        {"mesh linked to another bone", &linked, false, skinned_hint},
        {"mesh linked to its own bone only", &linked_to_its_bone, false, ""},
        {"mesh linked to its own bone, a number after its links", &linked_to_its_bone_and_more, false, ""},
        {"rig with an unpaired side bone onto the same skeleton", &unpaired_rig, false,
         "smd-reflect: m.smd: warning: arm_L: named for a side, but the skeleton has no bone of the other side\n", true},
    };
    // Each row is described twice with the same options, normally and with quiet. Quiet has to
    // empty the text for every row, the warning about arm_L included, since none of these files
    // failed.
    for (const note_case& c : cases) {
        smd_options_t options;
        options.skeleton = c.skeleton;
        options.same_skeleton = c.same_skeleton;
        EXPECT_EQ(describe(*c.model, options), c.want) << c.name;
        smd_message_options_t quiet;
        quiet.quiet = true;
        EXPECT_EQ(describe(*c.model, options, quiet), "") << c.name << ", quiet";
    }
}

// Models long enough to cross many chunks and workers: the kind is counted
// in every range of lines, not only the first.
TEST(Messages, NotesHoldForLargeModels)
{
    // 40,000 frames of two lines each make 80,000 lines. The note depends on there being more than
    // one frame and no triangles, so counts from separate ranges have to be added up before the
    // kind is decided.
    std::string long_animation = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\n";
    for (int frame = 0; frame < 40000; ++frame)
        long_animation += "time " + std::to_string(frame) + "\n0 1 2 3 0.1 0.2 0.3\n";
    long_animation += "end\n";
    // Looks for a part of the note only; its full wording is compared in the small cases above.
    EXPECT_NE(describe(long_animation).find("an animation"), std::string::npos);
    // 30,000 triangles of four lines each, all on bone 0, put 120,000 lines in front of the one
    // triangle that matters.
    std::string late_second_bone = "version 1\ntriangles\n";
    for (int i = 0; i < 30000; ++i)
        late_second_bone += std::string("wood\n") + triangle;
    // Bone 7 appears on a single vertex near the very end. A pass that judged the bones from its
    // first range alone, or that compared bones only within a range, could miss it and leave the
    // hint out.
    late_second_bone += "wood\n0 1 2 3 0 0 1 0 0\n7 2 2 3 0 0 1 0 0\n0 3 2 3 0 0 1 0 0\nend\n";
    // The whole text is compared, so a hint repeated for several ranges would fail as well.
    EXPECT_EQ(describe(late_second_bone), skinned_hint);
}

TEST(Messages, VerboseCountsAndExtentComeBeforeTheNotes)
{
    // Two settings work together here: measure_extent makes the pass collect the extent, and
    // verbose makes the message say it along with the counts.
    smd_message_options_t how;
    how.verbose = true;
    smd_options_t measured;
    measured.measure_extent = true;
    // The 4 copied lines are version, triangles, the material wood and end; the three vertex lines
    // belong to the mirrored triangle and are not counted. The vertices are (1, 2, 3), (2, 2, 3)
    // and (3, 2, 3), hence x from 1 to 3 and a flat y and z.
    EXPECT_EQ(describe(two_bones, measured, how), "smd-reflect: m.smd: triangles mirrored: 1, lines copied: 4\n"
                                            "smd-reflect: m.smd: extent x 1.0000 to 3.0000, y 2.0000 to 2.0000, z "
                                            "3.0000 to 3.0000\n" +
                                                skinned_hint);
    // With no vertex there is nothing to measure, so the extent line is left out although it was
    // asked for, and no empty or infinite range is printed.
    EXPECT_EQ(describe("no vertex here\n", measured, how), "smd-reflect: m.smd: triangles mirrored: 0, lines copied: 1\n"
                                                     "smd-reflect: m.smd: nothing mirrored; copied unchanged\n");
}

// The extent is the input's, whatever the plane and however the model is
// cut into chunks; a NaN does not widen it.
TEST(Messages, ExtentIsTheInputsOnEveryAxis)
{
    // x cycles through -2 to 4 (i % 7 - 2), y stays at -1.5 and z climbs from 0 to 19999, so the
    // largest z is found only near the end of the input.
    std::string model = "triangles\nm\n";
    for (int i = 0; i < 20000; ++i)
        model += "0 " + std::to_string(i % 7 - 2) + " -1.5 " + std::to_string(i) + " 0 0 1 0 0\n";
    // The smallest x, -40, comes after all the others, so it is lost unless the last range is
    // merged in. The vertex after it has NaN for x, while its y and z lie inside the range already
    // covered.
    model += "0 -40 -1.5 0 0 0 1 0 0\n0 nan -1.5 5 0 0 1 0 0\nend\n";
    // The expected numbers are the same for every axis. An extent taken from mirrored positions
    // would show at once: with x negated it would run from -4 to 40 instead of from -40 to 4.
    for (smd_axis_t axis : {smd_axis_t::x, smd_axis_t::y, smd_axis_t::z}) {
        smd_options_t options;
        options.axis = axis;
        options.measure_extent = true;
        options.workers = 4;  // over several chunks at once
        std::string output;
        smd_report_t report;
        ASSERT_EQ(reflect_buffer(model.data(), model.size(), &output, options, &report), 0);
        // Stops here when nothing was measured, since the six numbers below mean something only
        // when has_extent is set.
        ASSERT_TRUE(report.has_extent);
        // Exact comparison is fine for these floats: -40, 4, -1.5, 0 and 19999 all have exact
        // values in single precision.
        EXPECT_EQ(report.extent_min[0], -40.0f);
        EXPECT_EQ(report.extent_max[0], 4.0f);
        EXPECT_EQ(report.extent_min[1], -1.5f);
        EXPECT_EQ(report.extent_max[1], -1.5f);
        EXPECT_EQ(report.extent_min[2], 0.0f);
        EXPECT_EQ(report.extent_max[2], 19999.0f);
    }
}

TEST(Messages, FailuresNameTheFileAtFault)
{
    // The error and its errno are set by hand, so a full disk or a folder in the way needs no real
    // file. input is the path given; the output is called out in every row, which shows which of
    // the two a message blames.
    struct failure_case {
        smd_error_t error;
        int error_number;
        bool two_arguments;
        const char* input;
        std::string want;
    };
    // Paths that make the reason 1,023, 1,024 and 1,025 bytes long: each
    // side of the room a line is formatted in at first.
    const std::string long_paths[] = {std::string(983, 'p'), std::string(984, 'p'), std::string(985, 'p')};
    // Errors of reading name the input and errors of writing name the output. Two rows add a hint:
    // with two arguments an option was taken for a path, and an output that is a folder gets the
    // --output-dir form with both paths filled in.
    const failure_case cases[] = {
        {smd_error_t::input_folder, 0, false, "in", "smd-reflect: in: is a folder, not a model\n"},
        {smd_error_t::input_folder, 0, false, long_paths[0].c_str(),
         "smd-reflect: " + long_paths[0] + ": is a folder, not a model\n"},
        {smd_error_t::input_folder, 0, false, long_paths[1].c_str(),
         "smd-reflect: " + long_paths[1] + ": is a folder, not a model\n"},
        {smd_error_t::input_folder, 0, false, long_paths[2].c_str(),
         "smd-reflect: " + long_paths[2] + ": is a folder, not a model\n"},
        {smd_error_t::output_write, ENOSPC, false, "in", "smd-reflect: out: write error: No space left on device\n"},
        {smd_error_t::input_open, ENOENT, true, "--skeleton",
         "smd-reflect: --skeleton: cannot open: No such file or directory (two arguments are always two paths: "
         "options need three or more)\n"},
        {smd_error_t::output_open, EISDIR, false, "in",
         "smd-reflect: out: cannot create or open for writing: Is a directory (to mirror into that folder: "
         "--output-dir out in)\n"},
    };
    for (const failure_case& c : cases) {
        smd_report_t report;
        report.error = c.error;
        report.error_number = c.error_number;
        smd_message_options_t how;
        how.two_arguments = c.two_arguments;
        how.quiet = true;  // never silences a failure
        std::string text;
        // A result of -1 marks the file as failed, and the report's error then picks the sentence.
        // Zero is what describe_file itself returns when it could make the text.
        ASSERT_EQ(describe_file(c.input, "out", -1, report, {}, how, &text), 0);
        EXPECT_EQ(text, c.want);
    }
}

TEST(Messages, BatchSaysEachKindOnceWithItsCountAndFirstFile)
{
    // Collects what is said of the files one by one; it has to be the same object for each
    // describe_file call and for describe_batch_end.
    smd_batch_messages_t batch;
    std::string text;
    // The animations are not next to each other, so the count of 3 has to be kept by kind and not
    // by runs of equal notes. The first one, a/run.smd, is the name that is said.
    const std::pair<const char*, const std::string*> files[] = {
        {"a/run.smd", &animation}, {"a/body.smd", &two_bones}, {"a/walk.smd", &animation}, {"a/idle.smd", &animation},
    };
    for (const auto& [name, model] : files) {
        std::string output;
        smd_report_t report;
        ASSERT_EQ(reflect_buffer(model->data(), model->size(), &output, {}, &report), 0);
        ASSERT_EQ(describe_file(name, "out", 0, report, {}, {}, &text, &batch), 0);
    }
    smd_report_t failed;
    failed.error = smd_error_t::input_open;
    failed.error_number = ENOENT;
    ASSERT_EQ(describe_file("a/gone.smd", "out", -1, failed, {}, {}, &text, &batch), 0);
    // Four files with notes came before this one and the text still holds only the failure: notes
    // wait for the end of the batch, a failure of a single file is said at once.
    EXPECT_EQ(text, "smd-reflect: a/gone.smd: cannot open: No such file or directory\n");
    text.clear();
    ASSERT_EQ(describe_batch_end(batch, "left", -1, {}, {}, &text), 0);
    // The three animations share a plural line with the first name, while the one skinned mesh
    // keeps the wording it would have alone. The total is 4 mirrored and 1 failed, 5 files;
    // animations copied unchanged count as mirrored.
    EXPECT_EQ(text, "smd-reflect: 3 animations (skeleton frames, no triangles), the first a/run.smd: copied "
                    "unchanged; --skeleton mirrors them\n"
                    "smd-reflect: a/body.smd: a skinned mesh: mirrored, but its skeleton was left as it was and no "
                    "longer fits it; --skeleton mirrors the skeleton too\n"
                    "smd-reflect: 1 of 5 files failed, 4 mirrored\n");
    text.clear();
    smd_message_options_t quiet;
    quiet.quiet = true;
    // The same batch is described a second time, so describing it must not use up its counts.
    // Quiet drops both notes and keeps the line about failures.
    ASSERT_EQ(describe_batch_end(batch, "left", -1, {}, quiet, &text), 0);
    EXPECT_EQ(text, "smd-reflect: 1 of 5 files failed, 4 mirrored\n");
}

TEST(Messages, BatchSaysSharedRefusalsOnceAndNamesTheEarlierInput)
{
    // want is the text of the whole run: lines said during the files first, then those of
    // describe_batch_end, because both append to one string.
    struct batch_case_t {
        const char* what;
        std::vector<std::pair<const char*, smd_error_t>> files;  // none: mirrored; left_out: left out
        // A refusal with the same reason for several files is said once when the reason is shared,
        // as for the 3 absolute paths, but a file that cannot be opened gets its own line. In the
        // last case 1 failed, 1 mirrored and 2 left out add up to 4: a file left out counts as
        // neither failed nor mirrored.
        std::string want;
    } cases[] = {
        {"one file", {{"a.smd", smd_error_t::same_file}},
         "smd-reflect: out: same file as one of the inputs; left as it is\n"
         "smd-reflect: the file failed; nothing mirrored\n"},
        {"every file", {{"a.smd", smd_error_t::input_open}, {"b.smd", smd_error_t::input_open}},
         "smd-reflect: a.smd: cannot open: No such file or directory\n"
         "smd-reflect: b.smd: cannot open: No such file or directory\n"
         "smd-reflect: all 2 files failed; nothing mirrored\n"},
        {"absolute paths",
         {{"/m/a.smd", smd_error_t::input_path}, {"/m/b.smd", smd_error_t::input_path}, {"c.smd", smd_error_t::none},
          {"/m/d.smd", smd_error_t::input_path}},
         "smd-reflect: 3 inputs, the first /m/a.smd, are absolute or climb out with '..': --keep-folders has no "
         "place for them; not written (--base FOLDER takes every input from FOLDER)\n"
         "smd-reflect: 3 of 4 files failed, 1 mirrored\n"},
        {"outside the base", {{"x/a.smd", smd_error_t::outside_base}, {"c.smd", smd_error_t::none}},
         "smd-reflect: x/a.smd: not inside the --base folder; not written\n"
         "smd-reflect: 1 of 2 files failed, 1 mirrored\n"},
        {"left out and a duplicate",
         {{"m/a.smd", smd_error_t::none}, {"left/m/a.smd", smd_error_t::none}, {"./m/a.smd", smd_error_t::duplicate_name},
          {"left/m/b.smd", smd_error_t::none}},
         "smd-reflect: ./m/a.smd: same path as an earlier input, m/a.smd; not written\n"
         "smd-reflect: 2 inputs inside the output folder, the first left/m/a.smd: left out (mirrors of an earlier "
         "run, refreshed from their originals)\n"
         "smd-reflect: 1 of 4 files failed, 1 mirrored, 2 left out\n"},
    };
    for (const batch_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        smd_batch_messages_t batch;
        smd_message_options_t how;
        // Set for every case, since the refusal of absolute paths explains itself by
        // --keep-folders.
        how.keep_folders = true;
        std::string text;
        for (const auto& [input, error] : c.files) {
            smd_report_t report;
            report.error = error;
            // Only the message for a file that cannot be opened ends in the system's own reason,
            // so only that error carries an errno here.
            report.error_number = error == smd_error_t::input_open ? ENOENT : 0;
            // The prefix is the output folder given to describe_batch_end below, so these inputs
            // stand for files lying inside it. They carry no error and are passed on with result
            // 0.
            report.left_out = std::string(input).starts_with("left/");
            report.earlier_input = error == smd_error_t::duplicate_name ? "m/a.smd" : nullptr;
            // Only a mirrored file gets its report from a real pass. This mesh uses bone 0 alone
            // and earns no note, so nothing but the batch's own lines can turn up in the text.
            if (error == smd_error_t::none && !report.left_out) {
                ASSERT_EQ(reflect_buffer(mesh.data(), mesh.size(), &output_sink, {}, &report), 0);
            }
            ASSERT_EQ(describe_file(input, "out", error == smd_error_t::none ? 0 : -1, report, {}, how, &text, &batch),
                      0);
        }
        ASSERT_EQ(describe_batch_end(batch, "left", -1, {}, how, &text), 0);
        EXPECT_EQ(text, c.want);
    }
}

TEST(Messages, AnOutputKeptSaysItWasNotReplaced)
{
    smd_report_t report;
    report.error = smd_error_t::not_replaced;
    std::string text;
    ASSERT_EQ(describe_file("a.smd", "b.smd", -1, report, {}, {}, &text), 0);
    // The message names the output, in quotes, and not the input; no error number is set and no
    // system reason follows.
    EXPECT_EQ(text, "smd-reflect: \"b.smd\" not replaced\n");
}

// A warning (its text, names and all) said of several files of a batch is
// said once, after them, with their number and the first; another text is
// another warning.
TEST(Messages, BatchSaysEachWarningOnceWithItsCountAndFirstFile)
{
    smd_options_t options;
    options.same_skeleton = true;
    // Ends in a line end because report.warnings holds one warning per line, without the prefix or
    // the word warning, which the message adds.
    const char* const alone = "gun_L: named for a side, but the skeleton has no bone of the other side\n";
    // a/walk.smd carries two warnings in one string, so the text has to be split into lines before
    // counting. Its first line then joins a/body.smd and a/run.smd for a count of 3, while tag_L
    // differs by its name alone and stays apart.
    const std::pair<const char*, std::string> files[] = {
        {"a/body.smd", alone},
        {"a/walk.smd", std::string(alone) + "line 9: vertex links not of the form COUNT BONE WEIGHT ...: kept unchanged\n"},
        {"a/run.smd", alone},
        {"a/prop.smd", "tag_L: named for a side, but the skeleton has no bone of the other side\n"},
    };
    smd_batch_messages_t batch;
    std::string text;
    for (const auto& [name, warnings] : files) {
        smd_report_t report;
        // A report with no triangles could earn the note that nothing was mirrored; one triangle
        // leaves the warnings as the only thing to say.
        report.triangles = 1;
        report.warnings = warnings;
        ASSERT_EQ(describe_file(name, "out", 0, report, options, {}, &text, &batch), 0);
    }
    // Not even the first file's warning is said early, because its count is not known until the
    // batch ends.
    EXPECT_EQ(text, "");
    ASSERT_EQ(describe_batch_end(batch, "left", 0, {}, {}, &text), 0);
    // The lines follow the order in which each warning first came up. One seen in a single file
    // keeps the single form, and with no failure there is no closing line of counts.
    EXPECT_EQ(text, "smd-reflect: 3 files, the first a/body.smd: warning: gun_L: named for a side, but the skeleton has "
                    "no bone of the other side\n"
                    "smd-reflect: a/walk.smd: warning: line 9: vertex links not of the form COUNT BONE WEIGHT ...: kept "
                    "unchanged\n"
                    "smd-reflect: a/prop.smd: warning: tag_L: named for a side, but the skeleton has no bone of the "
                    "other side\n");
    text.clear();
    smd_message_options_t quiet;
    quiet.quiet = true;
    ASSERT_EQ(describe_batch_end(batch, "left", 0, {}, quiet, &text), 0);
    EXPECT_EQ(text, "");
}

// A refusal of the pairs' names, a line for each name: of one file, or of
// a whole batch, which mirrored nothing.
TEST(Messages, PairNamesRefusedALineEach)
{
    smd_report_t report;
    report.error = smd_error_t::pair_name;
    // Two lines in one reason, with no line end after the last. Each gets the program's prefix,
    // the model's name and a line end of its own.
    report.reason = "--pair a=b: no bone \"b\" in this model; did you mean \"bb\"?\n--pair c=d: no bone \"d\" in this "
                    "model";
    std::string text;
    ASSERT_EQ(describe_file("m.smd", "out.smd", -1, report, {}, {}, &text), 0);
    EXPECT_EQ(text, "smd-reflect: m.smd: --pair a=b: no bone \"b\" in this model; did you mean \"bb\"?\n"
                    "smd-reflect: m.smd: --pair c=d: no bone \"d\" in this model\n");
    report.reason = "--pair a=b: no bone \"b\" in any input";
    text.clear();
    // The batch is empty and the report is handed over directly, so the line names no model: the
    // refusal is about all inputs together.
    ASSERT_EQ(describe_batch_end({}, "left", -1, report, {}, &text), 0);
    EXPECT_EQ(text, "smd-reflect: --pair a=b: no bone \"b\" in any input\n");
}

TEST(Messages, BatchThatCannotStartSaysWhyOnly)
{
    smd_report_t report;
    report.error = smd_error_t::output_folder;
    report.error_number = ENOTDIR;
    std::string text;
    // The second argument is the output folder, here the path of an existing file. No line of
    // counts follows, even with result -1, since no file was ever tried.
    ASSERT_EQ(describe_batch_end({}, "model.smd", -1, report, {}, &text), 0);
    EXPECT_EQ(text, "smd-reflect: model.smd: cannot be the output folder: Not a directory\n");
}

}  // namespace
