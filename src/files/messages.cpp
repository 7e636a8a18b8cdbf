// What the tool says about each file: the reason for a failure, the counts
// under --verbose, the notes and hints. Kept in the library so that every
// front end (the command line, the browser page) says the same words.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "files/file_system.h"
#include "files/model_files.h"
#include "smd_reflect.h"

namespace {

#if defined(__GNUC__)
// Turns the outcome of a run into lines of text that begin with "smd-reflect: " and are added to
// the caller's string; nothing is printed here. describe_file speaks for one input and hands a
// script's model to describe_model, which calls describe_file again for files of that model. With
// a batch, failures with a reason of their own are said at once, while warnings, notes and
// misplaced inputs are tallied in smd_batch_messages_t, which describe_batch_end turns into text,
// so it must come after the last file. The describe functions return 0, or -1 when memory runs
// out.
__attribute__((format(printf, 2, 3)))
#endif
void append(std::string* text, const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the whole text needs, even when it had to cut it. So 1023 fits
    // in `line` with its terminator, and 1024 goes on to the second pass.
    int size = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // A negative size is a formatting error: the message is dropped and *text stays as it was.
    if (size < 0)
        return;
    if (static_cast<size_t>(size) < sizeof line) {
        text->append(line, static_cast<size_t>(size));
        return;
    }
    // A long path: format again into room of its size.
    std::string long_line(static_cast<size_t>(size) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again before a second
    // pass can read it.
    va_start(arguments, format);
    std::vsnprintf(long_line.data(), long_line.size(), format, arguments);
    va_end(arguments);
    // The extra byte was room for the terminator, which must not become part of the message: for a
    // size of 2000 the string is made 2001 long and cut back to 2000.
    long_line.resize(static_cast<size_t>(size));
    *text += long_line;
}

void append_reason(std::string* text, const char* path, const char* what, int error_number)
{
    // Zero means that no system error lies behind the failure. Passing it to strerror would end
    // the line with a text such as "Success".
    if (error_number != 0)
        append(text, "smd-reflect: %s: %s: %s\n", path, what, std::strerror(error_number));
    else
        append(text, "smd-reflect: %s: %s\n", path, what);
}

// Calls `take` with each line of `lines` ('\n' between or after them).
template <typename take_t>
void for_each_line(const std::string& lines, take_t take)
{
    // "a\n\nb\n" gives "a", "" and "b": empty lines in the middle are passed on, but a final '\n'
    // does not start another line. An empty string gives no call at all.
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos)
            end = lines.size();
        // The view points into `lines` and has no terminator, so `take` must copy whatever it
        // wants to keep.
        take(std::string_view(lines.data() + at, end - at));
        at = end + 1;
    }
}

// Each line of `lines`, after `lead`.
void append_lines(std::string* text, const char* lead, const std::string& lines)
{
    for_each_line(lines, [&](std::string_view line) {
        // The precision in %.*s stops at the end of the view; a plain %s would run on into the
        // following lines.
        append(text, "%s%.*s\n", lead, static_cast<int>(line.size()), line.data());
    });
}

// A lone "-" does not count as an option. On an empty path the first test fails, so path[1] is not
// read.
bool looks_like_option(const char* path) { return path[0] == '-' && path[1] != '\0'; }

// Said of one file, and of several in a batch ("%llu" their number, then
// "%s" the first of them).
struct note_words_t {
    const char* one;
    const char* many;
};

// The refusals of --keep-folders that every input of a batch of absolute
// paths shares: said once, with the count, after the files.
constexpr note_words_t unplaced_words[2] = {
    {"smd-reflect: %s: absolute, or climbs out with '..': --keep-folders has no place for it; not written "
     "(--base FOLDER takes every input from FOLDER)\n",
     "smd-reflect: %llu inputs, the first %s, are absolute or climb out with '..': --keep-folders has no place for "
     "them; not written (--base FOLDER takes every input from FOLDER)\n"},
    {"smd-reflect: %s: not inside the --base folder; not written\n",
     "smd-reflect: %llu inputs, the first %s, are not inside the --base folder; not written\n"},
};

// Which of unplaced_words a failure is, or -1.
int unplaced_kind(const smd_report_t& report)
{
    // The result is an index shared by unplaced_words and by the batch's `unplaced` and
    // `first_unplaced`, so the order of the three must stay the same.
    return report.error == smd_error_t::input_path ? 0 : report.error == smd_error_t::outside_base ? 1 : -1;
}

// Why one file failed, naming the file at fault.
void append_failure(std::string* text, const char* input, const char* output, const smd_report_t& report,
                    const smd_message_options_t& how, bool batch)
{
    int error_number = report.error_number;
    switch (report.error) {
    case smd_error_t::input_open:
        // A mistyped command such as "--verbose a.smd" has two arguments, so the option is taken
        // for the input path. The longer message explains why it could not be opened.
        if (how.two_arguments && looks_like_option(input)) {
            // This wording has a fixed place for a system reason, so ENOENT fills it when no error
            // number was recorded.
            append(text,
                   "smd-reflect: %s: cannot open: %s (two arguments are always two paths: options need three or "
                   "more)\n",
                   input, std::strerror(error_number != 0 ? error_number : ENOENT));
            return;
        }
        return append_reason(text, input, "cannot open", error_number);
    case smd_error_t::input_folder:
        return append_reason(text, input, "is a folder, not a model", 0);
    case smd_error_t::input_read:
        return append_reason(text, input, "read error", error_number);
    case smd_error_t::output_open:
        // For a single file, an output that is a folder probably means that --output-dir was
        // wanted, so the message spells out the arguments: for input a.smd and output out,
        // "--output-dir out a.smd". In a batch that advice would not fit.
        if (error_number == EISDIR && !batch) {
            append(text,
                   "smd-reflect: %s: cannot create or open for writing: %s (to mirror into that folder: "
                   "--output-dir %s %s)\n",
                   output, std::strerror(error_number), output, input);
            return;
        }
        return append_reason(text, output, "cannot create or open for writing", error_number);
    case smd_error_t::output_write:
        return append_reason(text, output, "write error", error_number);
    case smd_error_t::output_close:
        return append_reason(text, output, "close error", error_number);
    case smd_error_t::same_file:
        return append_reason(text, output,
                             batch ? "same file as one of the inputs; left as it is"
                                   : "same file as the input; left as it is",
                             0);
    case smd_error_t::output_rename:
        return append_reason(text, output, "cannot put the mirror in its place (left as it was)", error_number);
    case smd_error_t::no_memory:
        return append_reason(text, input, "out of memory", 0);
    case smd_error_t::duplicate_name:
        // The earlier input is named when the report has it; otherwise the shorter wording below
        // is used. What clashed is a path under --keep-folders in a batch, and just a file name
        // elsewhere.
        if (report.earlier_input) {
            append(text, "smd-reflect: %s: same %s as an earlier input, %s; not written\n", input,
                   batch && how.keep_folders ? "path" : "file name", report.earlier_input);
            return;
        }
        return append_reason(text, input,
                             batch && how.keep_folders ? "same path as an earlier input; not written"
                                                       : "same file name as an earlier input; not written",
                             0);
    case smd_error_t::input_path:
    case smd_error_t::outside_base:
        // The comparison gives 0 for input_path and 1 for outside_base, the same indexes as
        // unplaced_kind. For a batch, describe_file counts these two and does not come here.
        append(text, unplaced_words[report.error == smd_error_t::outside_base].one, input);
        return;
    case smd_error_t::not_replaced:
        append(text, "smd-reflect: \"%s\" not replaced\n", output);
        return;
    case smd_error_t::bad_model:
    case smd_error_t::rest_pose:
        if (report.error_line != 0) {
            append(text, "smd-reflect: %s: line %llu: %s\n", input,
                   static_cast<unsigned long long>(report.error_line), report.reason.c_str());
            return;
        }
        return append_reason(text, input, report.reason.c_str(), 0);
    case smd_error_t::no_rest_pose:
        return append_reason(text, input, report.reason.c_str(), 0);
    case smd_error_t::pair_name:
        // The reason may hold several lines, and each needs the program and file name in front of
        // it.
        return append_lines(text, (std::string("smd-reflect: ") + input + ": ").c_str(), report.reason);
    case smd_error_t::included_script:
        append(text,
               "smd-reflect: %s: a script that a model's .qc includes: give the .qc that includes it "
               "(--output-dir DIR MODEL.qc mirrors the model)\n",
               input);
        return;
    case smd_error_t::model_script:
    case smd_error_t::model_file:
        return append_reason(text, input, report.reason.empty() ? "cannot be mirrored" : report.reason.c_str(), 0);
    default:
        return append_reason(text, input, "failed", error_number);
    }
}

// Each note as said of one file, and of several in a batch.
constexpr note_words_t note_words[smd_note_kinds] = {
    {"smd-reflect: %s: nothing mirrored; copied unchanged\n",
     "smd-reflect: %llu files with nothing mirrored, the first %s: copied unchanged\n"},
    {"smd-reflect: %s: an animation (skeleton frames, no triangles): copied unchanged; --skeleton mirrors it\n",
     "smd-reflect: %llu animations (skeleton frames, no triangles), the first %s: copied unchanged; --skeleton "
     "mirrors them\n"},
    {"smd-reflect: %s: vertex animation and no triangles: copied unchanged; --skeleton mirrors it\n",
     "smd-reflect: %llu files of vertex animation and no triangles, the first %s: copied unchanged; --skeleton "
     "mirrors them\n"},
    {"smd-reflect: %s: a skinned mesh: mirrored, but its skeleton was left as it was and no longer fits it; "
     "--skeleton mirrors the skeleton too\n",
     "smd-reflect: %llu skinned meshes, the first %s: mirrored, but their skeletons were left as they were and no "
     "longer fit them; --skeleton mirrors the skeletons too\n"},
    {"smd-reflect: %s: inside the output folder: left out (a mirror of an earlier run, refreshed from its "
     "original)\n",
     "smd-reflect: %llu inputs inside the output folder, the first %s: left out (mirrors of an earlier run, "
     "refreshed from their originals)\n"},
};

// The notes a mirrored file earns, as bits of 1 << smd_note_t.
unsigned notes_of(const smd_report_t& report, const smd_options_t& options)
{
    // At most one bit ends up set: the early returns give one or none, the copy notes need a file
    // without changes, and the skinned mesh note needs triangles, which count as a change.
    unsigned notes = 0;
    auto note = [&](smd_note_t kind) { notes |= 1u << static_cast<unsigned>(kind); };
    // A file that was left out was not processed, so its counts say nothing and no other note may
    // join this one.
    if (report.left_out) {
        note(smd_note_t::left_out);
        return notes;
    }
    // Any one of these counts shows that something was mirrored, and so rules out the notes that
    // speak of an unchanged copy.
    bool changed = report.triangles > 0 || report.bone_lines > 0 || report.vertex_animation_lines > 0;
    // Dropped partial runs are not counted: a file of lines that were all
    // dropped is not called a copy.
    if (options.same_skeleton) {
        if (!changed && report.copied_lines > 0)
            note(smd_note_t::nothing_mirrored);
        return notes;  // the skeleton is mirrored its own way
    }
    if (!changed && report.copied_lines > 0) {
        // The more particular reason is tried first, so a file with both vertex animation and
        // skeleton frames gets the vertex animation note. With --skeleton on, both tests fail,
        // since their advice is to turn it on.
        if (!options.skeleton && report.vertex_animation_blocks > 0)
            note(smd_note_t::vertex_animation);
        else if (!options.skeleton && report.skeleton_blocks > 0 && report.frames > 1)
            note(smd_note_t::animation);
        else
            note(smd_note_t::nothing_mirrored);
    }
    // Triangles were mirrored while the bones stayed put. That matters once vertices hang on
    // several bones, so a mesh without several_bones gets no note.
    if (!options.skeleton && report.triangles > 0 && report.several_bones)
        note(smd_note_t::skinned_mesh);
    return notes;
}

// A value as the tool writes vertices (four decimals, exact), the same text
// on every system.
std::string number_text(float value)
{
    // The value goes through the vertex writer as x, so that the number printed here matches the
    // one in the mirrored file and does not depend on the locale or on printf rounding.
    smd_vertex_t vertex{};
    vertex.x = value;
    char line[smd_max_formatted_vertex];
    size_t size = format_vertex_line(vertex, line);
    std::string text(line, size);
    // x is the second field of the line. In "0 1.5000 0.0000" the first field starts at 0, x
    // begins at 2 after the space, and the cut up to the next space gives "1.5000". This relies on
    // a single space between the first two fields.
    size_t first = text.find_first_not_of(' ');
    size_t begin = text.find(' ', first) + 1;
    return text.substr(begin, text.find(' ', begin) - begin);
}

void append_verbose(std::string* text, const char* input, const smd_report_t& report, const smd_options_t& options)
{
    append(text, "smd-reflect: %s: triangles mirrored: %llu, lines copied: %llu", input,
           static_cast<unsigned long long>(report.triangles), static_cast<unsigned long long>(report.copied_lines));
    // These counts are shown just for the modes that touch the skeleton; in the plain mode they
    // would be no more than noise on the line.
    if (options.skeleton || options.same_skeleton)
        append(text, ", bone lines changed: %llu, vertex animation lines changed: %llu",
               static_cast<unsigned long long>(report.bone_lines),
               static_cast<unsigned long long>(report.vertex_animation_lines));
    *text += '\n';
    // Without an extent, the minimum and maximum hold no measured values and must not be printed.
    if (!report.has_extent)
        return;
    append(text, "smd-reflect: %s: extent", input);
    static constexpr const char* axes[] = {"x", "y", "z"};
    // The first axis has no comma before it, which gives "extent x -1.0000 to 2.0000, y ..." on
    // one line.
    for (int axis = 0; axis < 3; ++axis)
        append(text, "%s %s %s to %s", axis == 0 ? "" : ",", axes[axis], number_text(report.extent_min[axis]).c_str(),
               number_text(report.extent_max[axis]).c_str());
    *text += '\n';
}

// A batch's warnings: each text counted, the first file that had it kept.
void gather_warnings(smd_batch_messages_t* batch, const char* input, const std::string& lines)
{
    for_each_line(lines, [&](std::string_view line) {
        // Warnings are the same when their text matches exactly. A text that holds a number or
        // name of its own therefore stays a separate entry.
        auto same = [&](const smd_batch_warning_t& warning) { return warning.text == line; };
        auto found = std::find_if(batch->warnings.begin(), batch->warnings.end(), same);
        // New texts go to the end, so describe_batch_end says them in the order they first came
        // up. The search is linear, over distinct texts and not over files.
        if (found == batch->warnings.end())
            batch->warnings.push_back({std::string(line), 1, input});
        else
            ++found->files;
    });
}

}  // namespace

// `batch` is null for a file mirrored on its own, and everything is then said at once. On -1,
// *text may already hold part of the message and the batch may already have counted the file.
int describe_file(const char* input, const char* output, int result, const smd_report_t& report,
                  const smd_options_t& options, const smd_message_options_t& how, std::string* text,
                  smd_batch_messages_t* batch)
{
    // A model does its own counting, so it must leave before ++batch->files below; otherwise the
    // script would be counted on top of its files.
    if (report.model)
        return describe_model(input, result, *report.model, options, how, text, batch);
    try {
        if (batch) {
            ++batch->files;
            batch->failed += result != 0;
        }
        // Lines the pass has for the user (same_skeleton): warnings, and
        // what was found under verbose. A batch says each warning once.
        std::string lead = std::string("smd-reflect: ") + input + ": ";
        // Warnings come before the test of `result`, so a file that failed still gets its warnings
        // said or gathered.
        if (!how.quiet && !batch)
            append_lines(text, (lead + "warning: ").c_str(), report.warnings);
        if (!how.quiet && batch)
            gather_warnings(batch, input, report.warnings);
        if (how.verbose)
            append_lines(text, lead.c_str(), report.notes);
        if (result != 0) {
            // -1 means that the failure is said right away. Outside a batch that is so for every
            // error, as no closing summary follows.
            int unplaced = batch ? unplaced_kind(report) : -1;
            if (unplaced < 0)
                append_failure(text, input, output, report, how, batch != nullptr);
            else if (batch->unplaced[unplaced]++ == 0)
                batch->first_unplaced[unplaced] = input;
            return 0;
        }
        if (how.verbose && !report.left_out)
            append_verbose(text, input, report, options);
        // Quiet drops the notes but not the failures, which were dealt with above.
        if (how.quiet)
            return 0;
        unsigned notes = notes_of(report, options);
        for (size_t kind = 0; kind < smd_note_kinds; ++kind) {
            if (!(notes & (1u << kind)))
                continue;
            // For a script given as a plain file, "nothing mirrored" would be true but of little
            // help, so the message tells how to mirror the model it describes. A batch keeps to
            // the counted note.
            if (!batch && how.model_hint && kind == static_cast<size_t>(smd_note_t::nothing_mirrored) &&
                smd_internal::is_model_script(input)) {
                append(text,
                       "smd-reflect: %s: a model's compile script: copied unchanged; --output-dir DIR %s mirrors "
                       "the model\n",
                       input, input);
            } else if (!batch) {
                append(text, note_words[kind].one, input);
            } else if (batch->notes[kind]++ == 0) {
                // Kept for the "the first %s" in the summary. The same test on the old count as
                // for unplaced inputs keeps later files from replacing it.
                batch->first[kind] = input;
            }
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The path here is the rest pose, not an input being mirrored, so errors in its content end in
// "not usable as the rest pose". Errors without a case of their own fall through to the report's
// reason.
int describe_rest_pose_failure(const char* path, const smd_report_t& report, std::string* text)
{
    try {
        if (report.error == smd_error_t::input_open)
            append_reason(text, path, "cannot open the rest pose", report.error_number);
        else if (report.error == smd_error_t::input_read)
            append_reason(text, path, "read error", report.error_number);
        else if (report.error == smd_error_t::no_memory)
            append_reason(text, path, "out of memory", 0);
        else if (report.error_line != 0)
            append(text, "smd-reflect: %s: line %llu: %s (not usable as the rest pose)\n", path,
                   static_cast<unsigned long long>(report.error_line), report.reason.c_str());
        else
            append(text, "smd-reflect: %s: %s (not usable as the rest pose)\n", path, report.reason.c_str());
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int describe_batch_end(const smd_batch_messages_t& batch, const char* output_dir, int result,
                       const smd_report_t& report, const smd_message_options_t& how, std::string* text)
{
    try {
        // An error in the report concerns the batch as a whole and replaces the summary. A nonzero
        // `result` without one means that single files failed, and goes on to the counts below.
        if (result != 0 && report.error != smd_error_t::none) {
            if (report.error == smd_error_t::pair_name)
                append_lines(text, "smd-reflect: ", report.reason);
            else if (report.error == smd_error_t::output_folder)
                append_reason(text, output_dir, "cannot be the output folder", report.error_number);
            else
                append_reason(text, output_dir, "batch failed", report.error_number);
            return 0;
        }
        // A count of 0 says nothing and 1 uses the wording for one file, with no number in it. For
        // 3, the `many` text gets 3 and then the first name, in the order its format expects.
        auto append_gathered = [&](const note_words_t& words, uint64_t count, const std::string& first) {
            if (count == 1)
                append(text, words.one, first.c_str());
            else if (count > 1)
                append(text, words.many, static_cast<unsigned long long>(count), first.c_str());
        };
        for (size_t k = 0; k < batch.warnings.size() && !how.quiet; ++k) {
            const smd_batch_warning_t& warning = batch.warnings[k];
            if (warning.files == 1)
                append(text, "smd-reflect: %s: warning: %s\n", warning.first.c_str(), warning.text.c_str());
            else
                append(text, "smd-reflect: %llu files, the first %s: warning: %s\n",
                       static_cast<unsigned long long>(warning.files), warning.first.c_str(), warning.text.c_str());
        }
        // These are failures that describe_file held back, so they are said even under quiet,
        // unlike the warnings and notes around them.
        for (size_t kind = 0; kind < 2; ++kind)
            append_gathered(unplaced_words[kind], batch.unplaced[kind], batch.first_unplaced[kind]);
        for (size_t kind = 0; kind < smd_note_kinds && !how.quiet; ++kind)
            append_gathered(note_words[kind], batch.notes[kind], batch.first[kind]);
        // Without failures there is no closing line; the notes above are all that is said.
        if (batch.failed == 0)
            return 0;
        uint64_t left_out = batch.notes[static_cast<size_t>(smd_note_t::left_out)];
        // With files 10, failed 2 and a left_out count of 1, this gives 7, and the line reads "2
        // of 10 files failed, 7 mirrored, 1 left out". Failed and left-out files must both be part
        // of `files`, or the unsigned subtraction would wrap.
        uint64_t mirrored = batch.files - batch.failed - left_out;
        if (batch.files == 1)
            append(text, "smd-reflect: the file failed; nothing mirrored\n");
        else if (batch.failed == batch.files)
            append(text, "smd-reflect: all %llu files failed; nothing mirrored\n",
                   static_cast<unsigned long long>(batch.files));
        else {
            append(text, "smd-reflect: %llu of %llu files failed, %llu mirrored",
                   static_cast<unsigned long long>(batch.failed), static_cast<unsigned long long>(batch.files),
                   static_cast<unsigned long long>(mirrored));
            if (left_out > 0)
                append(text, ", %llu left out", static_cast<unsigned long long>(left_out));
            *text += '\n';
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

namespace {

// The folder of `script` as given, "" or ending in a separator.
std::string folder_of(const char* script)
{
    // "models/a.qc" gives "models/" and "a.qc" gives "". The separator is kept, so that a name
    // from the script can be added straight after it.
    std::string folder = script;
    size_t end = folder.size();
    while (end > 0 && !smd_internal::sys_is_separator(folder[end - 1]))
        --end;
    folder.resize(end);
    return folder;
}

// Why one file of a model was not written, naming the file and the line
// of the script that names it.
void append_model_failure(std::string* text, const std::string& folder, const smd_model_file_t& file,
                          const smd_message_options_t& how)
{
    // The message is built apart from *text, so that the search for its line end below cannot hit
    // an earlier message.
    std::string line;
    const char* input = file.input.empty() ? file.path.c_str() : file.input.c_str();
    switch (file.report.error) {
    case smd_error_t::input_path:
        append(&line,
               "smd-reflect: %s: outside the model's folder: no place for it in the output folder; not written "
               "(--keep-folders --base FOLDER places every file by its path from FOLDER)\n",
               input);
        break;
    case smd_error_t::outside_base:
        append(&line, "smd-reflect: %s: not inside the --base folder; not written\n", input);
        break;
    case smd_error_t::duplicate_name:
        append(&line, "smd-reflect: %s: written by an earlier input, %s, in another way; not written\n", input,
               file.report.earlier_input ? file.report.earlier_input : "");
        break;
    default:
        // Passing true for `batch` holds back the --output-dir advice, which makes no sense for a
        // file that the script named.
        append_failure(&line, input, file.output.c_str(), file.report, how, true);
    }
    if (!file.named_in.empty() && !line.empty()) {
        size_t end = line.find('\n');
        line.insert(end == std::string::npos ? line.size() : end,
                    " (named on line " + std::to_string(file.named_line) + " of " + folder + file.named_in + ")");
    }
    *text += line;
}

}  // namespace

int describe_model(const char* script, int result, const smd_model_report_t& report, const smd_options_t& options,
                   const smd_message_options_t& how, std::string* text, smd_batch_messages_t* batch)
{
    try {
        std::string folder = folder_of(script);
        // Here the model failed as a whole, so it counts as one failed file and its file list is
        // not looked at.
        if (report.error != smd_error_t::none) {
            if (batch) {
                ++batch->files;
                ++batch->failed;
            }
            // error_file is relative to the script's folder, so the folder goes in front to give a
            // path the user can open. Without one, the script itself is at fault.
            std::string where = report.error_file.empty() ? std::string(script) : folder + report.error_file;
            if (report.error_line != 0)
                append(text, "smd-reflect: %s: line %llu: %s\n", where.c_str(),
                       static_cast<unsigned long long>(report.error_line), report.reason.c_str());
            else
                append_reason(text, where.c_str(), report.reason.empty() ? "cannot be mirrored" : report.reason.c_str(),
                              0);
            return 0;
        }
        smd_batch_messages_t local;
        // A model given on its own is treated as a small batch of its files, so repeated notes are
        // counted in `local` and said once at the end.
        smd_batch_messages_t* gathered = batch ? batch : &local;
        for (const smd_model_file_t& file : report.files) {
            const char* input = file.input.empty() ? file.path.c_str() : file.input.c_str();
            // Failed files are counted here because they skip describe_file, which would otherwise
            // count them; their message also needs the line of the script.
            if (file.result != 0) {
                ++gathered->files;
                ++gathered->failed;
                append_model_failure(text, folder, file, how);
                continue;
            }
            if (how.verbose)
                append(text, "smd-reflect: %s: %s, %s\n", input, file.role, file.mode);
            // Sums the counts to see whether the report holds anything to describe. If it does,
            // describe_file adds the file to the count; if not, the else branch must do so.
            bool mirrored = file.report.triangles + file.report.copied_lines + file.report.frames > 0;
            if (mirrored) {
                if (describe_file(input, file.output.c_str(), 0, file.report, options, how, text, gathered) != 0)
                    return -1;
            } else {
                ++gathered->files;
            }
        }
        // Warnings about the script are said at once, even in a batch, and not gathered with those
        // of the files.
        if (!how.quiet)
            append_lines(text, (std::string("smd-reflect: ") + script + ": warning: ").c_str(), report.warnings);
        if (how.verbose) {
            append_lines(text, ("smd-reflect: " + folder).c_str(), report.notes);
            append(text, "smd-reflect: %s: %llu script lines, %llu commands changed, %llu files\n", script,
                   static_cast<unsigned long long>(report.script_lines),
                   static_cast<unsigned long long>(report.commands_changed),
                   static_cast<unsigned long long>(report.files.size()));
        }
        // `local` ends with this call, so its tallies are said now. Within a larger batch they
        // stay in `batch` until its own end.
        if (!batch)
            return describe_batch_end(local, "", result, smd_report_t{}, how, text);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
