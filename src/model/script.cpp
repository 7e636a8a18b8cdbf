/*
 * Cuts a main script and everything it pulls in into commands, in one forward pass. Raw words come
 * from the source on top of a stack; next_word carries out directives, pushes included files and
 * macro bodies, and hands on the remaining words, which read_command gathers with their blocks.
 * The shared reader_t holds the stack, one word of lookahead and a flag for crossed lines. Word
 * readers return 1 for a word and 0 at the end; -1 means the status is filled, and callers pass it
 * straight up. Definitions affect only words cut after them, so reading order matters.
 */
#include "model/script.h"

#include <new>
#include <string_view>
#include <unordered_map>

namespace smd_internal {

namespace {

bool is_qc_blank(char c)
{
    // Bytes from 0x80 up count as blanks, so a UTF-8 letter cuts an unquoted word in two, while
    // inside quotes it is kept. A UTF-8 byte order mark at the start is skipped the same way.
    auto byte = static_cast<unsigned char>(c);
    return byte <= 32 || byte >= 0x80;
}

// The compiler's stack holds 15 scripts below its top (the main one
// included); a macro's body takes two of its places.
constexpr int most_open_scripts = 15;

struct macro_t {
    std::vector<std::string> parameters;  // lower case
    std::string body;
};

// A text being read: a file, or a macro's body (whose words stand where
// the macro was called).
struct source_t {
    uint32_t file = 0;
    size_t at = 0;
    uint32_t line = 1;
    // Places this source takes of most_open_scripts: 1 for a file, 2 for a macro's body.
    int levels = 1;
    bool macro = false;
    std::string body;
    std::vector<std::string> parameters;
    // values[k] is the argument for parameters[k]; call_macro fills this to the same length before
    // the body is pushed, and expand relies on it.
    std::vector<std::string> values;
    // The place reported for words of a macro's body. A macro called from within another body
    // inherits this place, so it leads back to the outermost call, which stands in a file.
    qc_word_t call;
};

// A word as cut from one source, with its byte range and first line there. It becomes a qc_word_t
// through place, which drops the range and line when the source is a macro's body.
struct raw_t {
    std::string text;
    size_t begin = 0;
    size_t end = 0;
    uint32_t line = 0;
    bool quoted = false;
    word_from_t from = word_from_t::text;
};

struct reader_t {
    folder_names_t* names = nullptr;
    script_t* script = nullptr;
    script_status_t* status = nullptr;
    std::vector<source_t> stack;
    // Sum of the levels of the sources on the stack: push adds to it, next_word subtracts when a
    // source ends.
    int levels = 0;
    bool crossed = true;  // a line's end since the last word given
    std::unordered_map<std::string, macro_t> macros;
    std::unordered_map<std::string, std::string> variables;
    // Path to index in script->files, so that a script included twice is read and stored once.
    std::unordered_map<std::string, uint32_t> file_index;
    bool peeked = false;
    // Holds a word only while peeked is true; next_word moves it out.
    qc_word_t next;
    // Has at least one entry at all times, since read_command and follow_folders use back()
    // unchecked: $cd leaves one, and $popd does not remove the last.
    std::vector<std::string> folders{""};
    bool cd_given = false;

    // The view points into the stack or into script->files. Growing either vector may move the
    // string it looks at, so take a new view after a push or an include instead of keeping one.
    std::string_view text(const source_t& source) const
    {
        return source.macro ? std::string_view(source.body) : std::string_view(script->files[source.file].bytes);
    }

    // Returns -1 so that a caller can record the error and leave in one statement.
    int fail(script_error_t error, std::string reason, uint32_t file, uint32_t line)
    {
        status->error = error;
        status->reason = std::move(reason);
        status->file = file;
        status->line = line;
        return -1;
    }

    // Where a word of `source` read as `raw` stands.
    qc_word_t place(const source_t& source, const raw_t& raw) const
    {
        // The call's text and flags come along with its place; callers overwrite the ones they
        // need.
        if (source.macro)
            return source.call;
        qc_word_t word;
        word.file = source.file;
        word.line = raw.line;
        word.begin = raw.begin;
        word.end = raw.end;
        return word;
    }
};

// Past blanks and comments to where a word starts; false at the text's end.
bool skip_blanks(reader_t& reader, source_t& source)
{
    std::string_view text = reader.text(source);
    while (source.at < text.size()) {
        char c = text[source.at];
        // True only if another byte follows, which lets the tests below look at source.at + 1.
        bool slash = c == '/' && source.at + 1 < text.size();
        if (is_qc_blank(c)) {
            if (c == '\n') {
                ++source.line;
                reader.crossed = true;
            }
            ++source.at;
        } else if (c == ';' || c == '#' || (slash && text[source.at + 1] == '/')) {
            // Stops at the newline, not after it, so that the blank branch counts the line and
            // sets crossed.
            size_t end = text.find('\n', source.at);
            source.at = end == std::string_view::npos ? text.size() : end;
        } else if (slash && text[source.at + 1] == '*') {
            size_t end = text.find("*/", source.at + 2);
            end = end == std::string_view::npos ? text.size() : end + 2;
            for (size_t k = source.at; k < end; ++k)
                if (text[k] == '\n') {
                    ++source.line;
                    reader.crossed = true;
                }
            source.at = end;
        } else {
            return true;
        }
    }
    return false;
}

// Whether a word follows on the current line (the compiler's
// TokenAvailable: a comment to the line's end ends it, a `/*` does not).
bool word_on_line(const reader_t& reader, const source_t& source)
{
    std::string_view text = reader.text(source);
    size_t at = source.at;
    while (at < text.size() && is_qc_blank(text[at]) && text[at] != '\n')
        ++at;
    if (at >= text.size() || text[at] == '\n' || text[at] == ';' || text[at] == '#')
        return false;
    return !(text[at] == '/' && at + 1 < text.size() && text[at + 1] == '/');
}

// A `$name$` at the source's place, inside an unquoted word: a parameter
// in a macro's body (none other may stand there), a variable elsewhere.
// 1 put into `raw`, 0 none, -1 an error.
int expand(reader_t& reader, source_t& source, raw_t* raw)
{
    // With nothing defined to expand, a `$` stays an ordinary character, even in `$a$`. Variables
    // are not consulted inside a macro's body.
    if (source.macro ? source.parameters.empty() : reader.variables.empty())
        return 0;
    std::string_view text = reader.text(source);
    size_t end = source.at + 1;
    while (end < text.size() && !is_qc_blank(text[end]) && text[end] != '$')
        ++end;
    // No second `$` before a blank: the caller then keeps the first one as text, which is how an
    // ordinary name such as `$body` gets through.
    if (end >= text.size() || text[end] != '$')
        return 0;
    std::string name = lower_case(text.substr(source.at + 1, end - source.at - 1));
    if (source.macro) {
        for (size_t k = 0; k < source.parameters.size(); ++k)
            if (source.parameters[k] == name) {
                // The value goes in as it is, neither expanded again nor cut at blanks. With n
                // given as "head", `$n$_ref` becomes `head_ref`; a value "a b" stays inside one
                // word.
                raw->text += source.values[k];
                source.at = end + 1;
                return 1;
            }
        return reader.fail(script_error_t::macro_parameter, "$" + name + "$ is none of the macro's parameters",
                           source.call.file, source.call.line);
    }
    auto variable = reader.variables.find(name);
    // An unknown name is left as text, and the caller goes on from the next byte, so its closing
    // `$` can open another name. With only y defined, `$x$y$` becomes `$x` followed by y's value.
    if (variable == reader.variables.end())
        return 0;
    raw->text += variable->second;
    raw->from = word_from_t::variable;
    source.at = end + 1;
    return 1;
}

// The next word of the top source as the compiler cuts it: 1, 0 at the
// source's end, -1 an error.
int raw_word(reader_t& reader, raw_t* raw)
{
    // This reference stays good because nothing here or in expand pushes a source.
    source_t& source = reader.stack.back();
    if (!skip_blanks(reader, source))
        return 0;
    std::string_view text = reader.text(source);
    raw->text.clear();
    raw->begin = source.at;
    raw->line = source.line;
    raw->from = source.macro ? word_from_t::macro : word_from_t::text;
    // A quote counts only as a word's first byte; in `a"b` it is plain text.
    raw->quoted = text[source.at] == '"';
    if (raw->quoted) {
        size_t close = text.find('"', source.at + 1);
        if (close == std::string_view::npos) {
            qc_word_t at = reader.place(source, *raw);
            return reader.fail(script_error_t::unclosed_quote, "a quote that is never closed", at.file, at.line);
        }
        raw->text.assign(text.substr(source.at + 1, close - source.at - 1));
        // Lines inside the quotes are counted, but crossed is left alone: after a quoted word that
        // spans lines, the next word still belongs to the same command. The word's own line is
        // that of its opening quote.
        for (char c : raw->text)
            source.line += c == '\n';
        source.at = close + 1;
        raw->end = source.at;
        return 1;
    }
    // Only a blank or `;` ends the word, so `a#b` and `a//b` are single words. The result can be
    // empty when a variable with an empty value is all it holds.
    while (source.at < text.size() && !is_qc_blank(text[source.at]) && text[source.at] != ';') {
        if (text[source.at] == '$') {
            int expanded = expand(reader, source, raw);
            if (expanded < 0)
                return -1;
            if (expanded > 0)
                continue;
        }
        raw->text += text[source.at++];
    }
    raw->end = source.at;
    return 1;
}

// The next word on the current line, for a directive that needs one.
int word_of_line(reader_t& reader, raw_t* raw, script_error_t error, std::string reason, const qc_word_t& at)
{
    int got = word_on_line(reader, reader.stack.back()) ? raw_word(reader, raw) : 0;
    return got == 0 ? reader.fail(error, std::move(reason), at.file, at.line) : got;
}

int push(reader_t& reader, source_t source, const qc_word_t& at)
{
    // The main script plus seven nested macros gives 1 + 7 * 2 = 15 and passes; an eighth makes 17
    // and fails. The limit also stops a script that includes itself. A source keeps its places
    // until a read finds its end, even if the nested call was its last word.
    if (reader.levels + source.levels > most_open_scripts)
        return reader.fail(script_error_t::too_deep, "more than 15 scripts open at once (a macro counts as two)",
                           at.file, at.line);
    reader.levels += source.levels;
    // May move the sources, so a reference to stack.back() taken before must not be used
    // afterwards.
    reader.stack.push_back(std::move(source));
    return 0;
}

int include(reader_t& reader, const qc_word_t& directive)
{
    raw_t raw;
    if (word_of_line(reader, &raw, script_error_t::include_without_name, "a $include without a file name",
                     directive) < 0)
        return -1;
    script_include_t included;
    included.name = reader.place(reader.stack.back(), raw);
    included.name.text = raw.text;
    included.name.quoted = raw.quoted;
    included.name.from = raw.from;
    const qc_word_t& name = included.name;
    resolved_t found = resolve_name(raw.text, "", name_kind_t::exact, reader.names);
    if (found.found == found_t::ambiguous)
        return reader.fail(script_error_t::include_ambiguous,
                           "the included script \"" + raw.text + "\" is both " + found.path + " and " + found.other,
                           name.file, name.line);
    if (found.found != found_t::found) {
        reader.status->system_error = found.error;
        return reader.fail(script_error_t::include_missing,
                           found.found == found_t::unlisted
                               ? "the included script \"" + raw.text + "\": its folder could not be listed"
                               : "the included script \"" + raw.text + "\" is not there",
                           name.file, name.line);
    }
    auto known = reader.file_index.find(found.path);
    uint32_t file;
    // A script seen before is not read again, but it is still pushed below as a new source from
    // its first byte, so its commands appear once per include.
    if (known != reader.file_index.end()) {
        file = known->second;
    } else {
        file = static_cast<uint32_t>(reader.script->files.size());
        script_file_t read;
        read.path = found.path;
        read.place = found.place;
        // Read into a local first, so that a failed read leaves no entry in files or file_index.
        int error = reader.names->folder->read(reader.names->folder->context, read.path, &read.bytes);
        if (error != 0) {
            reader.status->system_error = error;
            return reader.fail(script_error_t::unreadable, "the included script " + found.path + " could not be read",
                               name.file, name.line);
        }
        reader.script->files.push_back(std::move(read));
        reader.file_index.emplace(found.path, file);
    }
    included.file = file;
    source_t source;
    source.file = file;
    // `name` refers into `included`, so the push, which may report an error at that place, has to
    // come before the move below. An include that goes too deep is not recorded.
    if (push(reader, std::move(source), name) < 0)
        return -1;
    reader.script->includes.push_back(std::move(included));
    return 0;
}

// $definemacro NAME PARAMETER... \\ then the body: the rest of that line
// and of each next line while the line before ends in `\\` (what follows a
// `\\` is blanked), up to the first line that does not.
int define_macro(reader_t& reader, const qc_word_t& directive)
{
    raw_t raw;
    if (word_of_line(reader, &raw, script_error_t::macro_without_name, "a $definemacro without a name", directive) < 0)
        return -1;
    std::string name = lower_case(raw.text);
    source_t& source = reader.stack.back();
    macro_t macro;
    while (word_on_line(reader, source)) {
        // Kept because the word that ends the parameters, one starting with `\\`, belongs to the
        // body loop below. Position, line and crossed go back together, since raw_word may have
        // passed a comment with line ends.
        size_t at = source.at;
        uint32_t line = source.line;
        bool crossed = reader.crossed;
        if (raw_word(reader, &raw) < 0)
            return -1;
        if (raw.text.size() >= 2 && raw.text[0] == '\\' && raw.text[1] == '\\') {
            source.at = at;
            source.line = line;
            reader.crossed = crossed;
            break;
        }
        macro.parameters.push_back(lower_case(raw.text));
    }
    std::string_view text = reader.text(source);
    // Copies bytes, not words, so parameters are expanded at each call and not here. For a `\\`
    // line the blanks and newline are copied and the source moves past it; a line without `\\`
    // ends the body, and its newline is left for skip_blanks to count.
    size_t at = source.at;
    while (at < text.size() && text[at] != '\n') {
        if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\\') {
            for (; at < text.size() && text[at] != '\n'; ++at)
                macro.body += ' ';
            if (at < text.size()) {
                macro.body += '\n';
                ++at;
                ++source.line;
            }
        } else {
            macro.body += text[at++];
        }
    }
    source.at = at;
    reader.macros.emplace(std::move(name), std::move(macro));  // the first definition stays
    return 0;
}

int define_variable(reader_t& reader, const qc_word_t& directive)
{
    raw_t name, value;
    if (word_of_line(reader, &name, script_error_t::macro_without_name, "a $definevariable without a name",
                     directive) < 0)
        return -1;
    // A name without a value defines nothing and is no error.
    if (!word_on_line(reader, reader.stack.back()))
        return 0;
    // One word is taken as the value. Unquoted, it is expanded now with the variables known so
    // far; later definitions do not change it.
    if (raw_word(reader, &value) < 0)
        return -1;
    reader.variables.emplace(lower_case(name.text), std::move(value.text));  // the first definition stays
    return 0;
}

int call_macro(reader_t& reader, const macro_t& macro, const qc_word_t& call)
{
    // The source owns copies of the body and parameters. Its arguments are read from the caller's
    // line before the push, while the caller is still on top, so a `$name$` among them means the
    // caller's. For two parameters, `$m a "b c"` gives the values `a` and `b c`.
    source_t body;
    body.macro = true;
    body.levels = 2;
    body.body = macro.body;
    body.parameters = macro.parameters;
    body.call = call;
    body.file = call.file;
    for (size_t k = 0; k < macro.parameters.size(); ++k) {
        raw_t raw;
        if (word_of_line(reader, &raw, script_error_t::macro_arguments,
                         "the macro " + call.text + " takes " + std::to_string(macro.parameters.size()) +
                             " arguments on its line",
                         call) < 0)
            return -1;
        body.values.push_back(std::move(raw.text));
    }
    return push(reader, std::move(body), call);
}

// The next word of the whole script, includes and macros followed: 1, 0
// at its end, -1 an error.
int next_word(reader_t& reader, qc_word_t* word)
{
    if (reader.peeked) {
        reader.peeked = false;
        *word = std::move(reader.next);
        return 1;
    }
    raw_t raw;
    while (!reader.stack.empty()) {
        int got = raw_word(reader, &raw);
        if (got < 0)
            return -1;
        // The end of a source counts as a line's end: words left on the line after a macro call
        // start a new line once the body is used up. When the last source goes, the loop ends with
        // 0, and so does a later call.
        if (got == 0) {
            reader.levels -= reader.stack.back().levels;
            reader.stack.pop_back();
            reader.crossed = true;
            continue;
        }
        // Not to be used after the directives below, because include and call_macro push onto the
        // stack.
        const source_t& source = reader.stack.back();
        qc_word_t found = reader.place(source, raw);
        found.text = std::move(raw.text);
        found.quoted = raw.quoted;
        found.from = source.macro ? word_from_t::macro : raw.from;
        // 1 hands the word on, 0 means it was a directive or a macro call and reading continues,
        // -1 is an error.
        int done = 1;
        if (same_word(found.text, "$include")) {
            done = include(reader, found);
        } else if (same_word(found.text, "$definemacro")) {
            done = define_macro(reader, found);
        } else if (same_word(found.text, "$definevariable")) {
            done = define_variable(reader, found);
        } else if (found.text.size() > 1 && found.text[0] == '$') {
            // Macros are stored in lower case without the `$`, so `$definemacro Foo` is found by
            // `$FOO`. A name that matches no macro is handed on as an ordinary word.
            auto macro = reader.macros.find(lower_case(std::string_view(found.text).substr(1)));
            if (macro != reader.macros.end())
                done = call_macro(reader, macro->second, found);
        }
        if (done < 0)
            return -1;
        if (done == 0)
            continue;
        // Directives and calls leave crossed as it was, so if one starts a line, the first word it
        // yields is marked as starting a line too.
        found.line_start = reader.crossed;
        reader.crossed = false;
        *word = std::move(found);
        return 1;
    }
    return 0;
}

// Peeking does the full work of reading: it may follow includes, define macros or fail. The
// pointer is good until the next call of next_word, and is not set when the result is 0 or -1.
int peek_word(reader_t& reader, const qc_word_t** word)
{
    if (!reader.peeked) {
        int got = next_word(reader, &reader.next);
        if (got <= 0)
            return got;
        reader.peeked = true;
    }
    *word = &reader.next;
    return 1;
}

// A word that starts a command wherever it stands outside a block: `$`, a
// letter, then letters, digits and underscores.
bool starts_command(const qc_word_t& word)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A quoted "$body" is an argument, not the start of a command; so is `$a.vmt`, because of its
    // dot.
    if (word.quoted || word.text.size() < 2 || word.text[0] != '$' || !letter(word.text[1]))
        return false;
    for (size_t k = 2; k < word.text.size(); ++k)
        if (!letter(word.text[k]) && !(word.text[k] >= '0' && word.text[k] <= '9') && word.text[k] != '_')
            return false;
    return true;
}

// The commands whose block opens on their own line or not at all (they
// read their words while one is left on the line).
bool block_on_its_line(std::string_view name)
{
    for (std::string_view each : {"$sequence", "$animation", "$model", "$cmdlist", "$fakevta", "$append", "$prepend"})
        if (same_word(name, each))
            return true;
    return false;
}

// The words of a block whose `{` is the command's last word, to its `}`.
int read_block(reader_t& reader, qc_command_t* command)
{
    // A copy, since the push_back below can move the words while the place is still needed for the
    // error.
    qc_word_t open = command->words.back();
    // The opening brace is already stored with depth 0. In `{ a { b } }` the words get the depths
    // 0, 1, 1, 2, 1, 0, so a brace matches its partner.
    uint16_t depth = 1;
    for (;;) {
        qc_word_t word;
        int got = next_word(reader, &word);
        if (got < 0)
            return -1;
        if (got == 0)
            return reader.fail(script_error_t::unclosed_block, "a { that is never closed", open.file, open.line);
        if (is_open(word))
            word.depth = depth++;
        else if (is_close(word))
            word.depth = --depth;
        else
            word.depth = depth;
        command->words.push_back(std::move(word));
        if (depth == 0)
            return 0;
    }
}

// The words left on the command's line, and the blocks they open.
int read_line(reader_t& reader, qc_command_t* command)
{
    for (;;) {
        const qc_word_t* next;
        int got = peek_word(reader, &next);
        if (got <= 0)
            return got;
        // The word stays peeked for whoever reads next. Line starts are tested here and not in
        // read_block, so after a block's `}` the loop goes on with the rest of that line.
        if (next->line_start || starts_command(*next))
            return 0;
        qc_word_t word;
        // Cannot fail: the word is already peeked.
        next_word(reader, &word);
        if (is_close(word))
            return reader.fail(script_error_t::unmatched_close, "a } that closes no block", word.file, word.line);
        bool open = is_open(word);
        command->words.push_back(std::move(word));
        if (open && read_block(reader, command) < 0)
            return -1;
    }
}

// After `$cd a`, `$pushd b` gives `a/b/` and `$popd` returns to `a/`. A $cd drops whatever was
// pushed before it.
void follow_folders(reader_t& reader, const qc_command_t& command)
{
    std::string folder = command.words.empty() ? std::string() : command.words[0].text;
    if (same_word(command.name.text, "$cd"))
        reader.folders.assign(1, folder + "/");
    else if (same_word(command.name.text, "$pushd"))
        reader.folders.push_back(reader.folders.back() + folder + "/");
    else if (same_word(command.name.text, "$popd") && reader.folders.size() > 1)
        reader.folders.pop_back();
}

// Takes any word but a brace as a command's name, with or without a `$`. On success the word after
// the command is left peeked, or the script is at its end.
int read_command(reader_t& reader, qc_word_t name)
{
    if (is_open(name))
        return reader.fail(script_error_t::block_without_command, "a { where a command should start", name.file,
                           name.line);
    if (is_close(name))
        return reader.fail(script_error_t::unmatched_close, "a } that closes no block", name.file, name.line);
    if (same_word(name.text, "$cd")) {
        if (reader.cd_given)
            return reader.fail(script_error_t::second_cd, "a second $cd (the compiler takes one)", name.file,
                               name.line);
        reader.cd_given = true;
    }
    qc_command_t command;
    command.name = std::move(name);
    // Taken before follow_folders runs, so a $cd or $pushd carries the folder in force before it.
    command.folder = reader.folders.back();
    if (read_line(reader, &command) < 0)
        return -1;
    const qc_word_t* next;
    int got = peek_word(reader, &next);
    if (got < 0)
        return -1;
    // $continue NAME takes its options from the next line, unless that
    // starts a command.
    if (got > 0 && same_word(command.name.text, "$continue") && !is_open(*next) &&
        (next->text.empty() || next->text[0] != '$')) {
        // With `$continue run` on one line and `fps 30` on the next, the words become run, fps and
        // 30.
        qc_word_t word;
        next_word(reader, &word);
        command.words.push_back(std::move(word));
        if (read_line(reader, &command) < 0 || (got = peek_word(reader, &next)) < 0)
            return -1;
    }
    // A brace on the command's own line was already taken by read_line, so this one starts a later
    // line. It loops because another block may follow on a line after the first one's end.
    while (got > 0 && is_open(*next)) {
        if (block_on_its_line(command.name.text))
            return reader.fail(script_error_t::block_on_later_line,
                               "the block of " + command.name.text + " (line " + std::to_string(command.name.line) +
                                   ") opens on a later line: the compiler reads it on the command's line only",
                               next->file, next->line);
        qc_word_t word;
        next_word(reader, &word);
        command.words.push_back(std::move(word));
        if (read_block(reader, &command) < 0 || read_line(reader, &command) < 0 ||
            (got = peek_word(reader, &next)) < 0)
            return -1;
    }
    // Has to come before the move, which empties the command.
    follow_folders(reader, command);
    reader.script->commands.push_back(std::move(command));
    return 0;
}

}  // namespace

int read_script(const std::string& main_path, folder_names_t* names, script_t* script, script_status_t* status)
{
    try {
        *script = {};
        *status = {};
        reader_t reader;
        reader.names = names;
        reader.script = script;
        reader.status = status;
        // The main script takes index 0, which a default source_t and the error places without a
        // line refer to.
        script->files.emplace_back();
        script->files[0].path = main_path;
        int error = names->folder->read(names->folder->context, main_path, &script->files[0].bytes);
        if (error != 0) {
            status->system_error = error;
            return reader.fail(script_error_t::unreadable, main_path + " could not be read", 0, 0);
        }
        // Lets an include of the main script find this entry instead of reading the file again.
        reader.file_index.emplace(main_path, 0);
        reader.stack.emplace_back();
        // Matches the one level of the main source, which is put on the stack without push.
        reader.levels = 1;
        for (;;) {
            qc_word_t word;
            int got = next_word(reader, &word);
            // 0 here is the normal end of the script. After an error, the commands completed
            // before it remain in *script.
            if (got <= 0)
                return got;
            if (read_command(reader, std::move(word)) < 0)
                return -1;
        }
    } catch (const std::bad_alloc&) {
        status->error = script_error_t::out_of_memory;
        status->reason = "out of memory";
        return -1;
    }
}

}  // namespace smd_internal
