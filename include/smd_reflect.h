// smd-reflect: writes the mirror image of an SMD text model in a plane
// through the origin: x = 0 unless the options name y or z.
//
// The pass reads the model line by line. A line that scans as a triangle
// vertex (a bone index and eight reals) is held until three such lines in a
// row have arrived; they are then written reflected (the plane's coordinate
// and normal component change sign) in the order first, third, second.
// Every other line is copied byte for byte, but for the skeleton frames and
// vertex animation that the `skeleton` option mirrors too. Nothing here
// throws, allocates per line, or holds more than a fixed window of the
// input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "smd_reflect_version.h"  // SMD_REFLECT_VERSION_MAJOR, _MINOR, _PATCH and SMD_REFLECT_VERSION

// One vertex line, as scanned.
struct smd_vertex_t {
    int32_t boneindex;
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// Lines whose text (without the line end) is longer than this are never
// vertex lines: they are streamed through unchanged without being held whole.
inline constexpr size_t smd_max_vertex_line = 65536;

// Longest text format_vertex_line can write.
inline constexpr size_t smd_max_formatted_vertex = 512;

// Scans `line[0, size)` as glibc's sscanf would with the format
// "%d %f %f %f %f %f %f %f %f", the scan stopping at the first NUL byte.
// Returns true when all nine values were read and the bone index lies in the
// signed 32-bit range; then `*vertex` holds them and `*consumed` is the offset
// just past the ninth value. Requires that `line[size]` is readable and cannot
// continue a number (a NUL, CR or LF byte does). The values are the text's
// correctly rounded floats, converted without the C library: the same on
// every platform.
bool scan_vertex_line(const char* line, size_t size, smd_vertex_t* vertex,
                      size_t* consumed);

// Writes `vertex` as glibc's printf would with "%3d %.4f %.4f %.4f %.4f %.4f
// %.4f %.4f %.4f" (no line end, no NUL) and returns the number of bytes
// written, at most smd_max_formatted_vertex. The text is exact and made
// without the C library: the same bytes on every platform.
size_t format_vertex_line(const smd_vertex_t& vertex, char* out);

// The name of the number kernel this processor runs ("portable", "sse2",
// "avx2", "avx512", "neon", "wasm_simd128"), for --version and bug reports.
const char* active_number_kernel();

// The mirror image of `vertex` in the plane x = 0 (the default plane): x and
// nx change sign (unary negation, so 0 becomes -0).
smd_vertex_t reflect_vertex(const smd_vertex_t& vertex);

// A byte source: fills `buffer` with up to `capacity` bytes and returns how
// many, 0 at the end of the input, or -1 on a read error.
struct smd_source_t {
    ptrdiff_t (*read)(void* context, char* buffer, size_t capacity);
    void* context;
};

// A byte sink: `write` takes all `size` bytes or returns -1. `finish`, when
// set, is called exactly once after the last write (flush, close) and fails
// the pass when it returns -1.
struct smd_sink_t {
    int (*write)(void* context, const char* data, size_t size);
    int (*finish)(void* context);
    void* context;
};

// The mirror plane: the plane where this coordinate is 0.
enum class smd_axis_t : uint8_t { x, y, z };

// The bounds of a model mirrored onto its own skeleton (same_skeleton): bone
// ids from 0 to smd_max_bones - 1, names of at most smd_max_bone_name bytes.
// Real rigs have a few hundred bones at most.
inline constexpr size_t smd_max_bones = 2048;
inline constexpr size_t smd_max_bone_name = 255;

// One bone of a rest pose: its name, its parent (an index into the same
// list, -1 for a root), and its local transform (position, and rotation as
// the format's x, y, z angles in radians). A bone not `posed` rests where its
// parent does.
struct smd_rest_bone_t {
    char name[smd_max_bone_name + 1];
    int32_t parent;
    bool posed;
    double position[3];
    double rotation[3];
};

// Two bones paired by name, both ways, over the pairing by their names.
struct smd_bone_pair_t {
    const char* first;
    const char* second;
};

struct smd_options_t {
    // Also mirror skeleton frames (for the plane x = 0: px, ry, rz change
    // sign) and vertex animation (px, nx change sign; corners 3t+1 and 3t+2
    // swap), changing the signs on the numbers' own text.
    bool skeleton = false;
    // The plane to mirror in: where this coordinate is 0. A vertex changes
    // that coordinate and normal component; with `skeleton`, a bone line
    // changes that position component and its rotations about the two other
    // axes, a vertex animation line that position and normal component.
    // Corners are written first, third, second whatever the plane. x gives
    // exactly the output of the pass without options.
    smd_axis_t axis = smd_axis_t::x;
    // Triangle vertex lines keep their own text: the plane's two fields
    // change sign on it (a leading '-' removed, '+' made '-', else '-' put
    // in front) and every other byte stays. Each written line scans back,
    // bit for bit, to the mirrored values of its input line: where fields
    // touch and the number before would run on into the changed one, a
    // blank is put in (in place of a removed '-', or before a new one). A
    // written line takes the line end of the input line in its position,
    // none where that had none. Mirroring twice gives the input back except
    // for a changed field's '+', blanks put in, lines the signs push past
    // smd_max_vertex_line, and lines the triangle rule drops.
    bool keep_digits = false;
    // Threads that mirror one pass, the calling thread among them: 0 picks
    // them from the CPUs this process may run on, 1 is the calling thread
    // alone.
    int workers = 0;
    // Also measure the box around the positions of the vertex lines
    // (report.extent_*). It costs the value of every position, which the
    // pass otherwise often writes from the text alone.
    bool measure_extent = false;
    // The mirror as seen on the same skeleton (not with `skeleton`): bones
    // are paired by side from their names (or `pairs`); vertex positions and
    // normals are reflected, their bone and link ids replaced by their
    // pairs'; each skeleton frame is rewritten so that the mirrored mesh,
    // posed by it, is the mirror of the posed model; vertex animation is
    // mirrored as with `skeleton`. The nodes stay as they are. The rest pose
    // is `rest` (bones matched by name), else the file's own first frame,
    // which an animation without triangles does not have: the pass then
    // fails (no_rest_pose) at its end.
    bool same_skeleton = false;
    const smd_rest_bone_t* rest = nullptr;
    size_t rest_count = 0;
    // What the rest pose's file is called in the messages ("the rest pose
    // NAME has no bone ..."); unnamed when nullptr.
    const char* rest_name = nullptr;
    // Names of `pairs` are looked up as bone names are (exactly, else the
    // one bone of that name in another letter case); a name the model
    // lacks is ignored for it (a note), unless it is one of
    // `required_names`: then the pass fails (pair_name) once the nodes
    // have ended, before anything is written, the nearest bones' names in
    // its reason. reflect_model and reflect_batch set them for an input
    // they cannot read first (see there).
    const smd_bone_pair_t* pairs = nullptr;
    size_t pair_count = 0;
    const char* const* required_names = nullptr;
    size_t required_name_count = 0;
};

// Why a pass failed.
enum class smd_error_t : uint8_t {
    none,
    input_open,    // the input cannot be opened: missing, or not readable
    input_folder,  // the input is a folder
    input_read,    // reading the input failed part-way
    output_open,   // the output cannot be created or opened
    output_write,  // writing the output failed
    output_close,  // closing or finishing the output failed
    same_file,     // the output is the input under another name
    no_memory,     // no memory for the pass's fixed buffers
    output_rename, // the new output could not take the old one's place (which is kept)
    output_folder,   // a batch's output folder is missing or not a folder
    duplicate_name,  // an earlier input of the batch has the same output name
    input_path,    // keep_folders: an input that is absolute or climbs with "..", and no base
    outside_base,  // keep_folders: an input that is not inside the base folder
    bad_model,     // same_skeleton: the model cannot be mirrored so (`reason`, `error_line`)
    no_rest_pose,  // same_skeleton: an animation with no rest pose given
    rest_pose,     // the rest pose cannot be used (`reason`)
    not_replaced,  // an existing output was kept: no_clobber, or the confirm hook said no
    pair_name,     // same_skeleton: a name of the pairs names no bone of the models (`reason`, a line for each)
    model_script,  // a model's compile script cannot be read or mirrored (its smd_model_report_t says why)
    model_file,    // a file a model's script names cannot be mirrored (`reason`: a DMX file, two names of one file)
    included_script,  // a .qci given alone: its model is the .qc that includes it
};

struct smd_model_report_t;

// What a pass did, and why it failed when it did.
struct smd_report_t {
    smd_error_t error = smd_error_t::none;
    int error_number = 0;  // errno of the failing call, 0 where there was none
    uint64_t triangles = 0;  // triangles written
    uint64_t copied_lines = 0;  // lines written unchanged
    uint64_t bone_lines = 0;  // skeleton bone lines changed (--skeleton)
    uint64_t vertex_animation_lines = 0;  // vertex animation lines changed (--skeleton)
    // What the model holds, whatever the options: the notes and hints about
    // a file are made from these.
    uint64_t skeleton_blocks = 0;  // `skeleton` lines
    uint64_t vertex_animation_blocks = 0;  // `vertexanimation` lines
    uint64_t frames = 0;  // `time` lines, of skeleton frames and vertex animation
    uint64_t linked_vertices = 0;  // vertex lines with bone links after the ninth value
    bool several_bones = false;  // vertices on more than one bone, their own or linked
    // With options.measure_extent: the box around the positions of the
    // input's vertex lines (NaN ignored), where it has vertex lines; on the
    // axis a model is symmetric about, min = -max.
    bool has_extent = false;
    float extent_min[3] = {};  // x, y, z
    float extent_max[3] = {};
    uint64_t error_line = 0;  // the input line at fault, counted from 1; 0 where none
    std::string reason;  // what is wrong, for bad_model and rest_pose
    std::string warnings;  // same_skeleton: lines worth telling the user
    std::string notes;  // same_skeleton: lines for a verbose run (the pairs found)
    // A batch's: the earlier input whose output this one's would be
    // (duplicate_name), one of the batch's `inputs`.
    const char* earlier_input = nullptr;
    // A batch with keep_folders left this input out, untouched (result 0):
    // it lies inside the output folder, a mirror of an earlier run.
    bool left_out = false;
    // A batch's input that is a compile script (.qc): its model's report,
    // the batch's own, for the time of the `done` call.
    const smd_model_report_t* model = nullptr;
};

// Runs the mirroring pass from `source` to `sink`. Returns 0 when the input was
// read to its end and every write succeeded, -1 otherwise (a read error, a
// write or finish error, or no memory for the pass's fixed buffers). On -1 the
// sink may hold part of the output. Source and sink are called from the
// calling thread only; large inputs are mirrored on worker threads too.
// When `report` is set it receives the counts, and the cause on -1.
int reflect_stream(smd_source_t source, smd_sink_t sink,
                   const smd_options_t& options = {}, smd_report_t* report = nullptr);

// Reads a rest pose from `source`: its nodes and its first skeleton frame,
// into `bones[0, *count)` (room for `capacity`, smd_max_bones at most
// needed). Returns 0, or -1 with the cause in `*report` (rest_pose with a
// reason and line, input_read).
int read_rest_pose(smd_source_t source, smd_rest_bone_t* bones, size_t capacity, size_t* count,
                   smd_report_t* report = nullptr);

// The same from a file, which must be a regular file (not a pipe: it would
// be read away from the input).
int read_rest_pose_file(const char* path, smd_rest_bone_t* bones, size_t capacity, size_t* count,
                        smd_report_t* report = nullptr);

// The pass on memory: appends the mirrored `input` to `*output`. Returns 0,
// or -1 when memory runs out.
int reflect_buffer(const char* input, size_t size, std::string* output,
                   const smd_options_t& options = {}, smd_report_t* report = nullptr);

// The pass on files: reads `infilename` and writes its mirror to
// `outfilename`. Returns 0 when the whole input was read and the whole mirror
// written, closed and put in place, -1 otherwise; `report`, when set, gets
// the cause and the errno of the call that failed. Safe to call on several
// threads at once.
//
// Symbolic links of the output are followed first. When the file they lead
// to is absent or a regular file with one link, it is replaced whole or not
// at all: the mirror goes to a new file `.NAME.smd-reflect-XXXXXX` beside
// it, which takes the old file's mode (and its owner and group where the
// process may set them) and is renamed over it once written and closed; on
// -1 that file is removed and the output is as it was. There is no fsync.
// Written in place (created or truncated; on -1 it may hold part of the
// mirror): an output with more than one link, one that is not a regular
// file, a descriptor path (/dev/stdout, /dev/fd/N, /proc/self/fd/N), and
// one in a folder where no new file can be made or that the process may
// not replace.
//
// Nothing is opened for writing when the input cannot be opened or is a
// folder, when an existing output may not be written, or when input and
// output are one file (the same device and inode: one path, a link, one
// FIFO, pipe or socket; character devices such as /dev/null excepted).
//
// Onto the same skeleton with pairs, the nodes of an input that is a
// regular file are read first: a name of the pairs that it has no bone of
// is refused (pair_name) before the output is opened. Any other input is
// held to every name in its pass (options.required_names).
int reflect_model(const char* infilename, const char* outfilename,
                  const smd_options_t& options = {}, smd_report_t* report = nullptr);

// An existing output that holds a model, as the confirm hook is told of it.
struct smd_existing_output_t {
    const char* path;  // the output as it was given
    uint64_t size;  // bytes
    int64_t modified;  // last written, in seconds since 1970-01-01 UTC
    uint64_t triangles;  // what it holds
    uint64_t frames;  // skeleton frames (`time` lines of skeleton blocks)
};

// Asked, on the calling thread, before an existing output that holds a model
// is replaced; true replaces it. Never asked about a file that has the same
// nodes and the same number of triangles as the mirror (an earlier mirror
// being refreshed), a file that holds no model, or anything but a regular
// file. A library never reads a terminal: the front end asks its user here.
using smd_confirm_t = bool (*)(void* context, const smd_existing_output_t& existing);

// How reflect_model treats an output that exists.
struct smd_output_options_t {
    // Never replace or write over an existing regular file: the pass fails
    // with not_replaced before anything is written.
    bool no_clobber = false;
    // When set, asked as smd_confirm_t says: for an output replaced whole,
    // once the mirror waits complete in its temporary file (removed on no);
    // for one written in place (a second hard link), before anything is
    // opened for writing. No: the pass fails with not_replaced, the old file
    // as it was.
    smd_confirm_t confirm = nullptr;
    void* context = nullptr;
};

// reflect_model, with an existing output treated as `output` says (the one
// above replaces it, as smd_output_options_t{} does).
int reflect_model(const char* infilename, const char* outfilename, const smd_options_t& options,
                  const smd_output_options_t& output, smd_report_t* report = nullptr);

// For an interrupted process: removes every temporary file that
// reflect_model (alone or in a batch) has made and not yet renamed into
// place or removed, and returns how many. From then on no pass on files
// makes or renames one: those on other threads wait for ever, so the caller
// ends the process next (a signal's handler, or a thread that took it with
// sigwait, re-raises it; a console control handler returns). Outputs being
// replaced stay as they were; outputs written in place may hold a part.
// Fit for a handler of SIGINT, SIGTERM or SIGHUP (with the others of the
// three blocked while it runs): the library holds those three off on a
// thread while it changes its list, and this call neither allocates nor
// frees. Once only: the list stays locked after it.
size_t remove_temporary_files();

// Called by reflect_batch once for each input, in input order, one call at a
// time (from any of the batch's threads), as soon as that input and every
// input before it are done. `output` is the path written, `result` 0 or -1.
using smd_batch_done_t = void (*)(void* context, size_t index, const char* output, int result,
                                  const smd_report_t& report);

// A batch: mirrors each of `inputs[0, count)` into `output_dir`/<its file
// name>, each exactly as reflect_model would, whole files side by side on one
// fixed set of threads (one per usable CPU, at most smd_batch_max_threads).
// Peak memory is that many one-thread passes, plus a few dozen bytes per
// input. Before anything is written, an output that is one of the inputs (or
// a link to one) is refused (same_file), and so is every input after the
// first with the same file name (duplicate_name). Onto the same skeleton
// with pairs, the nodes of every input that is a regular file are read
// first: a name of the pairs that none of them has refuses the whole batch
// (pair_name) when every input was read so, and is required of the others
// in their passes when not; a name that only some lack is ignored for
// those. Returns 0 when every input was mirrored, -1 otherwise. When the
// pairs are refused, `output_dir` is not a folder (or no memory is left
// for the batch's own lists) nothing is touched, `done` is never called,
// and `*report` says why (pair_name, output_folder, no_memory).
inline constexpr int smd_batch_max_threads = 16;
int reflect_batch(const char* const* inputs, size_t count, const char* output_dir, const smd_options_t& options,
                  smd_batch_done_t done, void* context, smd_report_t* report = nullptr);

// Where a batch puts its outputs.
struct smd_batch_options_t {
    // Make `output_dir`, and its missing parents, when it does not exist:
    // once a file is to be written there, never for a batch whose every
    // input is refused or cannot be opened. Refused at the start (nothing
    // touched, output_folder) when its nearest existing parent is no folder.
    bool create_output_dir = false;
    // Write each input to `output_dir`/<its path, normalised: "." and empty
    // names dropped, '/' between names>, making the folders it needs, in
    // place of `output_dir`/<its file name>. Without `base` an input must be
    // a relative path that never climbs with ".." (not absolute; on Windows
    // neither "C:x", "\\x" nor a UNC path), else it is refused (input_path)
    // before anything is written; `./in/x.smd` and `in/x.smd` are one output
    // (duplicate_name for the later). An input whose path lies inside
    // `output_dir` (compared as `base` is) is left out (report.left_out,
    // result 0), and is no input to refuse an output for: a batch re-run
    // over a tree that holds its own earlier outputs refreshes them rather
    // than mirroring them again.
    bool keep_folders = false;
    // With `keep_folders`: each input is placed by its path relative to this
    // folder (both made absolute against the current folder and compared by
    // their names, ".." resolved on the text, links not followed); an input
    // not inside it is refused (outside_base).
    const char* base = nullptr;
    // Put into each output's name before its extension (the last '.' of its
    // file name, else at its end): "idle.smd" with ".mirrored" is
    // "idle.mirrored.smd". Nothing when nullptr.
    const char* suffix = nullptr;
    // Existing outputs, as reflect_model takes them. A confirm hook is
    // asked one question at a time, from any of the batch's threads.
    smd_output_options_t output;
};

// The batch above, its outputs placed as `how` says.
int reflect_batch(const char* const* inputs, size_t count, const char* output_dir, const smd_options_t& options,
                  const smd_batch_options_t& how, smd_batch_done_t done, void* context,
                  smd_report_t* report = nullptr);

// The notes and hints the tool gives about a file that was mirrored: what
// the file seems to be, and which option would have mirrored it in full.
enum class smd_note_t : uint8_t {
    nothing_mirrored,  // no triangle (nor, with `skeleton`, bone or vertex animation line) changed
    animation,  // skeleton frames, more than one, and no triangles: `skeleton` mirrors them
    vertex_animation,  // vertex animation and no triangles: `skeleton` mirrors it
    skinned_mesh,  // a mesh on several bones, its skeleton left as it was
    left_out,  // a batch input inside the output folder, left out (report.left_out)
};
inline constexpr size_t smd_note_kinds = 5;

// How the messages about files are said.
struct smd_message_options_t {
    bool verbose = false;  // also what was mirrored in each file, counted
    bool quiet = false;  // failures only: no notes or hints
    bool two_arguments = false;  // the command line was INPUT OUTPUT alone, so an option-like input was a path
    bool keep_folders = false;  // the batch kept the inputs' folders
    // A compile script (.qc) copied alone is said to be one, with the
    // option that mirrors its model (the tool's --output-dir DIR MODEL.qc).
    bool model_hint = false;
};

// One warning of a batch (its text, names and all, without the file's name),
// the number of files it was said of and the first of them.
struct smd_batch_warning_t {
    std::string text;
    uint64_t files = 0;
    std::string first;
};

// A batch's notes and warnings, gathered so that each kind of note and
// each warning is said once, with the number of files and the first of
// them, and the counts for its closing line.
struct smd_batch_messages_t {
    uint64_t files = 0;
    uint64_t failed = 0;
    uint64_t notes[smd_note_kinds] = {};
    std::string first[smd_note_kinds];
    // Refusals of keep_folders that a whole batch of paths tends to share
    // (input_path, outside_base): their reason is said once, at the end.
    uint64_t unplaced[2] = {};
    std::string first_unplaced[2];
    std::vector<smd_batch_warning_t> warnings;  // in the order they were first said
};

// The messages about one file's result, as the command line writes them on
// standard error: appends to `*text` lines of UTF-8, each ending in '\n'.
// On failure (`result` -1) the reason, naming the file at fault; on success
// the counts under `verbose`, then the notes and hints (none under `quiet`).
// With `batch` set the file is one of a batch's: its notes and warnings
// are gathered there, to be said by describe_batch_end, and the file is
// counted.
// Returns 0, or -1 when memory runs out.
int describe_file(const char* input, const char* output, int result, const smd_report_t& report,
                  const smd_options_t& options, const smd_message_options_t& how, std::string* text,
                  smd_batch_messages_t* batch = nullptr);

// Why a rest pose (read_rest_pose_file of `path`) cannot be used, as the
// command line says it. Returns 0, or -1 when memory runs out.
int describe_rest_pose_failure(const char* path, const smd_report_t& report, std::string* text);

// The lines that close a batch: its own failure (`result` -1 with
// `report.error` set, from reflect_batch: nothing was mirrored), else one
// line per warning and per kind of note gathered, and when a file failed,
// one line of counts. Returns 0, or -1 when memory runs out.
int describe_batch_end(const smd_batch_messages_t& batch, const char* output_dir, int result,
                       const smd_report_t& report, const smd_message_options_t& how, std::string* text);

// ---- A whole model, from its compile script --------------------------------
//
// A model compiler's script (.qc) names every file of a model and holds
// geometry of its own. Mirroring the model mirrors every file it names in
// the mode its role needs and rewrites the script's numbers (in the script
// and each script it includes, every other byte as it was) so that the
// compiled mirror places each thing (bones, attachments, hit boxes, the
// bounding, clipping and lighting places) at the mirror of where the
// original placed it. docs/mirroring.md has the rules, command by command.

// One file of a model mirrored from its script.
struct smd_model_file_t {
    std::string path;    // as the script finds it, relative to its folder ('/' between names)
    std::string input;   // the path read
    std::string output;  // the path written (none when the file was refused before its output was known)
    // "script", "included script", "reference mesh", "LOD mesh", "physics
    // mesh", "animation", "vertex animation" or "procedural bones".
    const char* role = "";
    // How it was written: "mirrored", "mirrored with --skeleton",
    // "mirrored onto the same skeleton", "copied unchanged", "numbers
    // rewritten", ...
    const char* mode = "";
    std::string named_in;  // the script that names it first ("" for the main script), and the line there
    uint32_t named_line = 0;
    int result = 0;  // 0, or -1 with `report` saying why
    smd_report_t report;
};

// What a model's mirror did.
struct smd_model_report_t {
    // The model as a whole could not be mirrored, and nothing was written:
    // why, and where (a script, relative to the main script's folder, and
    // its line; 0 where none).
    smd_error_t error = smd_error_t::none;
    std::string reason;
    std::string error_file;
    uint64_t error_line = 0;
    std::vector<smd_model_file_t> files;  // the scripts first, then every file they name, once
    std::string warnings;  // lines: what was left as it was, and where; bone names no file has
    std::string notes;  // lines for a verbose run: each command whose numbers changed
    uint64_t script_lines = 0;  // of the scripts read
    uint64_t commands_changed = 0;
    uint64_t failed = 0;  // files not written
};

// Mirrors the model whose main script is `script` into `output_dir`
// (made when missing, as how.create_output_dir says): the script, each
// script it includes and every file they name, each at its path relative
// to the script's folder (with how.keep_folders, under output_dir/<the
// script's own path's folder>; with how.base, relative to that folder). A
// file whose path leaves the script's folder has no place without
// how.base and is refused. Every output is checked against every input of
// the model before anything is written: an output that is an input is
// refused and left as it is. Each file is written whole or not at all;
// one failing stops none of the others. Returns 0 when every file was
// written, -1 otherwise (report->failed, each file's result; or the model
// as a whole, report->error).
int reflect_model_script(const char* script, const char* output_dir, const smd_options_t& options,
                         const smd_batch_options_t& how, smd_model_report_t* report);

// What the tool says about a model's mirror, as describe_file does about a
// file: every failure naming the file and the script line that names it,
// the warnings, and under `verbose` every file with its role and mode and
// each command changed. With `batch` the model's files are counted there
// and its warnings gathered. Returns 0, or -1 when memory runs out.
int describe_model(const char* script, int result, const smd_model_report_t& report, const smd_options_t& options,
                   const smd_message_options_t& how, std::string* text, smd_batch_messages_t* batch = nullptr);
