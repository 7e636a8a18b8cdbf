// The mirror onto the same skeleton, the stage in front of the pass. See
// stage.h; the frames are rewritten by frames.cpp, the nodes read by
// nodes.cpp, the bones paired by pairing.cpp.
#include "skeleton/stage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "lines/blocks.h"
#include "lines/fields.h"
#include "lines/line_reader.h"
#include "lines/text.h"
#include "skeleton/frames.h"
#include "skeleton/line_map.h"
#include "skeleton/nodes.h"
#include "skeleton/pairing.h"
#include "skeleton/rest_pose.h"
#include "skeleton/symmetry.h"

namespace smd_internal {

namespace {

// Output handed on at a time: small, since the pass behind keeps its own.
constexpr size_t hand_on = 16 * 1024;
// Blank lines kept inside one skeleton frame, written after its bones.
constexpr size_t most_pending = 64 * 1024;
// The nodes are held until they end; real ones take a few dozen KiB.
constexpr size_t most_held = nodes_within;
// Written frames are told to the window in runs of about this size (see
// known_run_t), at most most_runs of them ahead of it.
constexpr size_t run_size = 16 * 1024;
constexpr size_t most_runs = 1024;

// Written frames the window hands on unread, as known_lines_t: output
// bytes [begin, begin + size), whole lines, none a vertex line.
struct known_run_t {
    uint64_t begin;
    uint64_t size;
    uint64_t lines;
    uint32_t time_lines;
};

}  // namespace

struct same_skeleton_t {
    line_reader_t in;
    frame_mirror_t frame_mirror;
    int axis = 0;
    const smd_options_t* options = nullptr;

    std::string out;  // output not yet handed on, from out_begin
    size_t out_begin = 0;
    uint64_t out_offset = 0;  // where `out` starts in the output
    // The input read straight into the pass ends inside a line that is no
    // keyword line.
    bool mid_line = false;
    // The runs of written frames not yet passed by the window: a ring of
    // most_runs, from runs_head, runs_count of them.
    std::unique_ptr<known_run_t[]> runs;
    size_t runs_head = 0, runs_count = 0;
    // Nothing is handed on until the nodes have ended (and the rest pose was
    // found to fit them), unless the input is no model.
    bool holding = true;
    bool done = false;
    block_t block = block_t::none;

    nodes_t nodes;
    frames_t frames;
    // Each id's pair, -1 for an id that is no bone: read by the triangle
    // rule on the workers, through `bones`, once the nodes have ended.
    std::vector<int32_t> pair_table;
    bone_map_t* bones = nullptr;
    bool handed_on = false;  // bytes went to the pass before the nodes ended
    bool nodes_seen = false;
    bool nodes_done = false;
    bool saw_frames = false;
    bool saw_triangles = false;

    line_map_t line_map;

    bool failed = false;
    smd_error_t error = smd_error_t::none;
    std::string reason;
    uint64_t error_line = 0;
    std::string warnings;
    std::string notes;
    uint64_t animation_lines = 0;
};

void same_skeleton_free_t::operator()(same_skeleton_t* stage) const { delete stage; }

namespace {

void refuse(same_skeleton_t& s, smd_error_t error, std::string reason, uint64_t line)
{
    if (s.failed)
        return;
    s.failed = true;
    s.error = error;
    s.reason = std::move(reason);
    s.error_line = line;
}

void refuse_line(same_skeleton_t& s, const char* reason) { refuse(s, smd_error_t::bad_model, reason, s.in.line); }

bool is_bone(const same_skeleton_t& s, int64_t id)
{
    return id >= 0 && static_cast<uint64_t>(id) < s.frames.bones.size() && s.frames.bones[static_cast<size_t>(id)].defined;
}

// The pass fails on a name of the pairs that must name a bone of this
// model and names none of `names`, its bones.
void check_required_names(same_skeleton_t& s, const std::vector<std::string_view>& names)
{
    const smd_options_t& options = *s.options;
    if (options.required_name_count == 0)
        return;
    std::vector<given_pair_t> given = given_pairs(options);
    std::vector<unfound_name_t> unfound = unfound_names(names.data(), names.size(), given.data(), given.size());
    std::erase_if(unfound, [&](const unfound_name_t& u) {
        for (size_t k = 0; k < options.required_name_count; ++k)
            if (u.name == options.required_names[k])
                return false;
        return true;
    });
    if (!unfound.empty())
        refuse(s, smd_error_t::pair_name, unfound_names_reason(unfound, names, "in this model"), 0);
}

// The bones paired among the defined ones, by their place in `order`, and
// what pairing found said.
std::vector<int32_t> pair_by_id(same_skeleton_t& s, const std::vector<int32_t>& order)
{
    std::vector<std::string_view> names;
    for (int32_t b : order)
        names.push_back(s.nodes[static_cast<size_t>(b)].name);
    check_required_names(s, names);
    std::vector<given_pair_t> given = given_pairs(*s.options);
    std::vector<int32_t> pair(names.size());
    pairing_notes_t notes;
    pair_bones(names.data(), names.size(), given.data(), given.size(), pair.data(), &notes);
    std::vector<int32_t> by_id(s.nodes.size(), -1);
    for (size_t k = 0; k < order.size(); ++k)
        by_id[static_cast<size_t>(order[k])] = order[static_cast<size_t>(pair[k])];
    if (!notes.alone.empty())
        s.warnings += notes.alone + ": named for a side, but the skeleton has no bone of the other side\n";
    if (!notes.unpaired.empty())
        s.warnings += notes.unpaired +
                      ": named for a side, but the other side's bone is taken or not one bone (pair them with --pair "
                      "NAME=NAME)\n";
    if (!notes.missing.empty())
        s.notes += "--pair names no bone here: " + notes.missing + " (ignored)\n";
    std::string pairs;
    for (int32_t b : order) {
        int32_t partner = by_id[static_cast<size_t>(b)];
        if (partner > b) {
            pairs += pairs.empty() ? "" : ", ";
            pairs += s.nodes[static_cast<size_t>(b)].name + " = " + s.nodes[static_cast<size_t>(partner)].name;
        }
    }
    s.notes += "bone pairs: " + (pairs.empty() ? std::string("none") : pairs) + "\n";
    return by_id;
}

// The rest pose given in the options, for each bone by name.
void take_given_rest_pose(same_skeleton_t& s)
{
    std::vector<transform_t> worlds;
    const smd_rest_bone_t* rest = s.options->rest;
    size_t count = s.options->rest_count;
    if (!rest_worlds(rest, count, worlds))
        return refuse(s, smd_error_t::rest_pose, "the rest pose's parents are not a tree", 0);
    std::vector<std::string_view> rest_names = rest_bone_names(rest, count);
    std::vector<transform_t> rests(s.nodes.size(), identity_transform);
    std::vector<const node_t*> lacking;
    for (int32_t b : s.frames.order) {
        const node_t& node = s.nodes[static_cast<size_t>(b)];
        int32_t found = find_bone(rest_names.data(), count, node.name);
        if (found < 0)
            lacking.push_back(&node);
        else
            rests[static_cast<size_t>(b)] = worlds[static_cast<size_t>(found)];
    }
    if (lacking.empty())
        return set_rest_pose(s.frames, rests);
    // The first in the file is the line named.
    std::sort(lacking.begin(), lacking.end(), [](const node_t* a, const node_t* b) { return a->line < b->line; });
    std::string rest_pose = "the rest pose";
    if (s.options->rest_name)
        rest_pose += std::string(" ") + s.options->rest_name;
    std::string reason;
    if (lacking.size() == 1) {
        reason = rest_pose + " has no bone \"" + lacking[0]->name +
                 "\"; give --rest the mesh whose skeleton has it";
    } else {
        // A few of them named, the others counted.
        size_t named = lacking.size() <= 4 ? lacking.size() : 3;
        reason = rest_pose + " lacks " + std::to_string(lacking.size()) + " bones of this file: ";
        for (size_t k = 0; k < named; ++k)
            reason += (k == 0 ? "\"" : k + 1 == lacking.size() ? " and \"" : ", \"") + lacking[k]->name + "\"";
        if (named < lacking.size())
            reason += " and " + std::to_string(lacking.size() - named) + " more";
        reason += "; give --rest the mesh whose skeleton has them";
    }
    refuse(s, smd_error_t::rest_pose, reason, lacking[0]->line);
}

void end_nodes(same_skeleton_t& s)
{
    s.nodes_done = true;
    s.holding = false;
    std::vector<int32_t> order;
    uint64_t line = 0;
    node_error_t error = order_nodes(s.nodes, order, &line);
    if (error != node_error_t::none)
        return refuse(s, smd_error_t::bad_model, node_error_reason(error), line);
    // The workers read the map from the first vertex line on, and no byte
    // may have reached them yet: the stage held everything until here.
    if (s.handed_on)
        return refuse(s, smd_error_t::bad_model, "the nodes come after more than 2 MiB of other lines", s.in.line);
    std::vector<int32_t> pair = pair_by_id(s, order);
    if (s.failed)
        return;
    if (!start_frames(s.frames, s.axis, s.nodes, std::move(order), pair))
        return refuse(s, smd_error_t::no_memory, "", 0);
    s.pair_table = std::move(pair);
    s.bones->pair = s.pair_table.data();
    s.bones->count = s.pair_table.size();
    note_kept_bones(*s.bones);
    if (s.options->rest_count > 0)
        take_given_rest_pose(s);
}

// Adds a frame written at output bytes [begin, begin + size) to the known
// runs: to the last one where it follows on from it and that is still
// short. Past most_runs the frame is left to the pass.
void note_run(same_skeleton_t& s, uint64_t begin, uint64_t size, uint64_t lines, bool time_line)
{
    if (s.runs_count > 0) {
        known_run_t& last = s.runs[(s.runs_head + s.runs_count - 1) % most_runs];
        if (last.begin + last.size == begin && last.size < run_size) {
            last.size += size;
            last.lines += lines;
            last.time_lines += time_line;
            return;
        }
    }
    if (s.runs_count == most_runs)
        return;
    s.runs[(s.runs_head + s.runs_count) % most_runs] = {begin, size, lines, time_line};
    ++s.runs_count;
}

// known_lines_t's find over the stage's runs; those the window has passed
// are dropped.
size_t find_known(void* context, uint64_t at, size_t read, uint64_t* lines, uint32_t* time_lines, uint64_t* next)
{
    auto& s = *static_cast<same_skeleton_t*>(context);
    auto run = [&s](size_t k) -> known_run_t& { return s.runs[(s.runs_head + k) % most_runs]; };
    // Runs the window has reached the inside of, or passed, are no use.
    while (s.runs_count > 0 && run(0).begin < at) {
        s.runs_head = (s.runs_head + 1) % most_runs;
        --s.runs_count;
    }
    *next = s.runs_count > 0 ? run(0).begin : UINT64_MAX;
    *lines = 0;
    *time_lines = 0;
    uint64_t end = at;
    size_t whole = 0;
    while (whole < s.runs_count && run(whole).begin == end && end + run(whole).size - at <= read) {
        end += run(whole).size;
        *lines += run(whole).lines;
        *time_lines += run(whole).time_lines;
        ++whole;
    }
    s.runs_head = (s.runs_head + whole) % most_runs;
    s.runs_count -= whole;
    return static_cast<size_t>(end - at);
}

// Writes the frame read so far, its time line and bones a known run.
void write_frame(same_skeleton_t& s)
{
    if (s.failed)
        return;
    uint64_t begin = s.out_offset + s.out.size();
    size_t size;
    uint64_t lines;
    if (const char* reason = end_frame(s.frames, s.out, &size, &lines))
        return refuse_line(s, reason);
    // A time line the window would not hold whole stays with the pass.
    if (lines > 0 && s.frames.head.size() <= longest_held_line)
        note_run(s, begin, size, lines, is_time_line(s.frames.head.data(), s.frames.head.size()));
}

void take_frame_line(same_skeleton_t& s, const char* line, size_t size, size_t text)
{
    span_t words[2];
    int count = split_words(line, text, words, 1);
    if (count >= 1 && is_word(line, words[0], "time")) {
        if (!s.nodes_done)
            return refuse_line(s, "a skeleton frame before any nodes");
        write_frame(s);
        s.saw_frames = true;
        return start_frame(s.frames, line, size, text);
    }
    if (count == 0) {
        if (!s.frames.in_frame) {
            s.out.append(line, size);
            return;
        }
        if (s.frames.pending.size() + size > most_pending)
            return refuse_line(s, "too many blank lines in one frame");
        s.frames.pending.append(line, size);
        return;
    }
    int64_t id;
    double values[6];
    switch (read_bone_line(line, text, &id, values)) {
    case bone_line_t::other:
        return refuse_line(s, "not a bone line (ID PX PY PZ RX RY RZ) in a skeleton frame");
    case bone_line_t::out_of_range:
        return refuse_line(s, "bone value out of range");
    case bone_line_t::bone:
        break;
    }
    if (!s.nodes_done)
        return refuse_line(s, "a skeleton frame before any nodes");
    if (!s.frames.in_frame)
        return refuse_line(s, "a bone line before the frame's time line");
    if (!is_bone(s, id))
        return refuse_line(s, "bone id not among the nodes");
    take_frame_bone(s.frames, id, values);
}

void take_animation_line(same_skeleton_t& s, const char* line, size_t size, size_t text)
{
    size_t at = s.out.size();
    s.out.resize(at + text + 8);
    size_t mirrored = mirror_frame_line(s.frame_mirror, frame_line_t::corner, line, text, s.out.data() + at);
    if (mirrored == SIZE_MAX) {
        s.out.resize(at);
        s.out.append(line, size);
        return;
    }
    s.out.resize(at + mirrored);
    s.out.append(line + text, size - text);
    ++s.animation_lines;
}

void take_node(same_skeleton_t& s, const char* line, size_t text)
{
    node_error_t error = take_node_line(s.nodes, line, text, s.in.line);
    if (error != node_error_t::none)
        refuse(s, smd_error_t::bad_model, node_error_reason(error), s.in.line);
}

void take_line(same_skeleton_t& s, const char* line, size_t size, size_t text)
{
    // Keywords start with a letter; most lines start with a number.
    size_t first = 0;
    while (first < text && is_space_or_tab(line[first]))
        ++first;
    // Keywords: end, nodes, skeleton, triangles, vertexanimation.
    char c = first < text ? line[first] : ' ';
    bool may_be_keyword = c == 'e' || c == 'n' || c == 's' || c == 't' || c == 'v' || (first < text && is_blank(c));
    block_t next = may_be_keyword ? block_after(s.block, line, text) : s.block;
    if (next != s.block) {
        if (s.block == block_t::skeleton) {
            write_frame(s);
            note_line_shift(s.line_map, s.in.line, s.frames.lines_dropped);
        }
        if (s.block == block_t::nodes)
            end_nodes(s);
        if (s.failed)
            return;
        if (next == block_t::nodes) {
            if (s.nodes_seen)
                return refuse_line(s, "a second nodes block");
            s.nodes_seen = true;
        }
        if (next == block_t::triangles)
            s.saw_triangles = true;
        s.block = next;
        s.out.append(line, size);
        return;
    }
    switch (s.block) {
    case block_t::nodes:
        take_node(s, line, text);
        s.out.append(line, size);
        return;
    case block_t::skeleton:
        return take_frame_line(s, line, size, text);
    case block_t::vertexanimation:
        return take_animation_line(s, line, size, text);
    default:
        s.out.append(line, size);
        return;
    }
}

void end_input(same_skeleton_t& s)
{
    s.done = true;
    s.holding = false;
    if (s.block == block_t::skeleton)
        write_frame(s);
    if (s.block == block_t::nodes)
        end_nodes(s);
    if (!s.nodes_seen)
        check_required_names(s, {});
    if (!s.failed && s.saw_frames && !s.saw_triangles && s.options->rest_count == 0)
        refuse(s, smd_error_t::no_rest_pose,
               "an animation has no rest pose of its own: give the model's with --rest REFERENCE", 0);
    // Only now is an own first frame known to be a model's bind pose, not
    // an animation's first pose.
    if (!s.failed && s.frames.rest_known) {
        std::string options = pair_options(s.nodes, mirrored_twins(s.frames));
        if (!options.empty())
            s.warnings += "bones that mirror each other but are not paired by their names: " + options + "\n";
    }
}

// Most of a model: in a block of lines that pass as they are, the whole
// lines up to the next keyword line, at most `most` bytes, taken at once
// from the input; their size (0 for none), the input moved past them.
size_t take_copied_lines(same_skeleton_t& s, size_t most)
{
    if (s.in.in_long || (s.block != block_t::triangles && s.block != block_t::none))
        return 0;
    const char* from = s.in.data.get() + s.in.begin;
    uint64_t lines;
    const char* to = lines_before_keyword(from, from + std::min(most, s.in.end - s.in.begin), true, &lines);
    auto size = static_cast<size_t>(to - from);
    s.in.begin += size;
    s.in.line += lines;
    return size;
}

// Empties `out`, all of it handed on.
void clear_out(same_skeleton_t& s)
{
    s.out_offset += s.out.size();
    s.out.clear();
    s.out_begin = 0;
}

// In a block of lines that pass as they are, with nothing read ahead: the
// input read straight into the pass's `buffer` and handed on up to the next
// keyword line, the bytes from there on kept for the stage. Returns the
// size handed on, 0 when none was (the stage reads on as usual) and -1 on
// a read error.
ptrdiff_t read_straight(same_skeleton_t& s, char* buffer, size_t capacity)
{
    const size_t most = std::min(capacity, line_read_size);
    ptrdiff_t n = s.in.source.read(s.in.source.context, buffer, most);
    if (n < 0 || static_cast<size_t>(n) > most) {
        refuse(s, smd_error_t::input_read, "", 0);
        return -1;
    }
    if (n == 0) {
        s.in.ended = true;
        return 0;
    }
    const char* end = buffer + n;
    uint64_t lines;
    const char* stop = lines_before_keyword(buffer, end, !s.mid_line, &lines);
    s.in.line += lines;
    bool within_line = s.mid_line && stop == buffer;  // no line end at all
    s.mid_line = false;
    if (stop < end && (within_line || (!std::memchr(stop, '\n', static_cast<size_t>(end - stop)) &&
                                       !may_start_keyword_line(stop, end)))) {
        s.mid_line = true;  // the rest is part of a line that is no keyword line
        stop = end;
    }
    if (stop < end) {
        std::memcpy(s.in.data.get(), stop, static_cast<size_t>(end - stop));
        s.in.begin = 0;
        s.in.end = static_cast<size_t>(end - stop);
    }
    auto size = static_cast<size_t>(stop - buffer);
    if (size > 0) {
        clear_out(s);
        s.out_offset += size;
        s.handed_on = true;
    }
    return static_cast<ptrdiff_t>(size);
}

// Reads on until `wanted` bytes of output are ready to hand on, the input
// ends or it fails.
void advance(same_skeleton_t& s, size_t wanted)
{
    while (!s.failed && !s.done && (s.out.size() - s.out_begin < wanted || s.holding)) {
        if (s.holding && s.out.size() > most_held) {
            if (s.block == block_t::nodes) {
                refuse(s, smd_error_t::bad_model, "the nodes block is too long", s.in.line);
                break;
            }
            s.holding = false;
        }
        if (s.out_begin > 0 && s.out_begin == s.out.size())
            clear_out(s);
        if (size_t size = take_copied_lines(s, SIZE_MAX)) {
            s.out.append(s.in.data.get() + s.in.begin - size, size);
            continue;
        }
        const char* line;
        size_t size, text;
        switch (next_line(s.in, &line, &size, &text)) {
        case got_t::end:
            end_input(s);
            break;
        case got_t::read_error:
            refuse(s, smd_error_t::input_read, "", 0);
            break;
        case got_t::long_part:
            if (s.block == block_t::nodes || s.block == block_t::skeleton)
                refuse(s, smd_error_t::bad_model, "line too long for a node or bone line", s.in.line + 1);
            else
                s.out.append(line, size);
            break;
        case got_t::line:
            take_line(s, line, size, text);
            break;
        }
    }
}

ptrdiff_t read_stage(void* context, char* buffer, size_t capacity)
{
    auto& s = *static_cast<same_skeleton_t*>(context);
    if (s.out.size() == s.out_begin && !s.holding && !s.failed && !s.done) {
        if (s.in.begin == s.in.end && !s.in.ended && !s.in.in_long &&
            (s.block == block_t::triangles || s.block == block_t::none)) {
            if (ptrdiff_t size = read_straight(s, buffer, capacity))
                return size;
        }
        // Copied lines go from the input straight to the pass.
        if (size_t size = take_copied_lines(s, capacity)) {
            clear_out(s);
            s.out_offset += size;
            std::memcpy(buffer, s.in.data.get() + s.in.begin - size, size);
            s.handed_on = true;
            return static_cast<ptrdiff_t>(size);
        }
    }
    try {
        if (s.out.size() == s.out_begin)
            advance(s, std::min(capacity, hand_on));
    } catch (const std::bad_alloc&) {
        refuse(s, smd_error_t::no_memory, "", 0);
    }
    if (s.failed)
        return -1;
    size_t size = std::min(capacity, s.out.size() - s.out_begin);
    s.handed_on = s.handed_on || size > 0;
    std::memcpy(buffer, s.out.data() + s.out_begin, size);
    s.out_begin += size;
    return static_cast<ptrdiff_t>(size);
}

}  // namespace

same_skeleton_ptr same_skeleton_start(smd_source_t source, const smd_options_t& options, smd_axis_t axis,
                                      const frame_mirror_t& frames, bone_map_t& bones)
{
    same_skeleton_ptr stage(new (std::nothrow) same_skeleton_t);
    if (!stage || !start_line_reader(stage->in, source))
        return nullptr;
    stage->runs.reset(new (std::nothrow) known_run_t[most_runs]);
    if (!stage->runs)
        return nullptr;
    stage->frame_mirror = frames;
    stage->axis = static_cast<int>(axis);
    stage->options = &options;
    // Until the nodes end, every id is unknown to the triangle rule.
    stage->bones = &bones;
    bones = {};
    return stage;
}

smd_source_t same_skeleton_source(same_skeleton_t& stage) { return {read_stage, &stage}; }

known_lines_t same_skeleton_known(same_skeleton_t& stage) { return {find_known, &stage}; }

bool same_skeleton_end(same_skeleton_t& s, const bone_id_counts_t& counts, smd_report_t* report)
{
    if (!s.failed && counts.unknown > 0) {
        std::string reason = "bone id of a vertex or its links not among the nodes";
        if (counts.unknown > 1)
            reason += " (" + std::to_string(counts.unknown) + " such ids)";
        refuse(s, smd_error_t::bad_model, reason, input_line(s.line_map, counts.first_unknown_line));
    }
    if (counts.odd_links > 0) {
        uint64_t line = input_line(s.line_map, counts.first_odd_links_line);
        if (line != 0)
            s.warnings += "line " + std::to_string(line) + ": ";
        s.warnings += "vertex links not of the form COUNT BONE WEIGHT ...: kept unchanged";
        if (counts.odd_links > 1)
            s.warnings += " (" + std::to_string(counts.odd_links) + " such lines)";
        s.warnings += "\n";
    }
    if (!report)
        return s.failed;
    uint64_t changed = s.frames.bone_lines + s.animation_lines;
    report->copied_lines = report->copied_lines > changed ? report->copied_lines - changed : 0;
    report->bone_lines = s.frames.bone_lines;
    report->vertex_animation_lines = s.animation_lines;
    report->warnings = s.warnings;
    report->notes = s.notes;
    if (s.failed) {
        report->error = s.error;
        report->reason = s.reason;
        report->error_line = s.error_line;
    }
    return s.failed;
}

}  // namespace smd_internal
