// What the programs share at the console: their messages, the question
// before a model is replaced, and lines read from a file or pipe.
#include "cli/console.h"

#include <atomic>

void smd_internal::say(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    write_message(stream, format, arguments);
    va_end(arguments);
}

// Below 1 MB the size is rounded to the nearest KB: 1536 gives (1536 + 512) / 1024 = 2 KB, and
// 1048575 still prints as 1024 KB.
std::string smd_internal::size_text(uint64_t size)
{
    char text[48];
    if (size < 1024)
        std::snprintf(text, sizeof text, "%llu byte%s", static_cast<unsigned long long>(size), size == 1 ? "" : "s");
    else if (size < 1024 * 1024)
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((size + 512) / 1024));
    else if (size < 1024ull * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size) / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(size) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

bool smd_internal::ask_before_replacing(void*, const smd_existing_output_t& existing)
{
    say(stderr, "smd-reflect: replace \"%s\" (%s, %s, changed %s)? [y/N] ", existing.path,
        existing.triangles > 0 || existing.frames > 0 ? "a model" : "a file", size_text(existing.size).c_str(),
        local_date(existing.modified).c_str());
    std::fflush(stderr);
    std::string answer;
    if (!read_line(&answer)) {
        say(stderr, "\n");  // the end of the input left the cursor on the question
        return false;
    }
    // A blank answer gives npos and becomes empty, which means no; " yes " gives begin 1 and end
    // 3, so substr(1, 3).
    size_t begin = answer.find_first_not_of(" \t"), end = answer.find_last_not_of(" \t");
    answer = begin == std::string::npos ? "" : answer.substr(begin, end + 1 - begin);
    // Setting bit 0x20 turns 'Y' (0x59) into 'y' (0x79). Other characters may change too, but none
    // becomes a letter of "yes" unless it was that letter in either case.
    for (char& c : answer)
        c = static_cast<char>(c | 0x20);
    return answer == "y" || answer == "yes";
}

bool smd_internal::read_stream_line(std::string* line)
{
    line->clear();
    int c;
    // Tells an empty line, which returns true, from the end of the input, where not even a '\n'
    // was read.
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return any;
}

// `text` must stay a reference: callers fill the same string while evaluating the `described`
// argument, and a by-value copy could be made before that.
void smd_internal::say_messages(const std::string& text, int described)
{
    if (described != 0)
        say(stderr, "smd-reflect: out of memory for a message\n");
    else if (!text.empty())
        say(stderr, "%s", text.c_str());
}

void smd_internal::say_failed_input(const char* path) { say(stdout, "error mirroring \"%s\"\n", path); }

void smd_internal::wait_to_close()
{
    say(stdout, "\nPress a key to close this window.\n");
    // The prompt must leave stdout's buffer before the wait blocks.
    std::fflush(stdout);
    wait_for_key();
}

namespace {

// Atomic because an interrupt's handler may read it while the progress line changes; relaxed order
// is enough, as no other data is published through it.
std::atomic<int> screen_line{0};

}  // namespace

void smd_internal::set_screen_line(int width) { screen_line.store(width, std::memory_order_relaxed); }

int smd_internal::screen_line_width() { return screen_line.load(std::memory_order_relaxed); }
