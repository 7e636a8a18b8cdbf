// The command line on POSIX systems: the arguments and messages are bytes,
// passed as they are. An interrupt (SIGINT, SIGTERM, SIGHUP) removes the
// temporary files of the outputs being written, then ends the process by
// that signal, so that a shell or a loop around the tool sees it.
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include "cli/console.h"
#include "smd_reflect.h"

void smd_internal::write_message(FILE* stream, const char* format, va_list arguments)
{
    std::vfprintf(stream, format, arguments);
}

bool smd_internal::is_terminal(FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool smd_internal::input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

bool smd_internal::read_line(std::string* line) { return read_stream_line(line); }

void smd_internal::wait_for_key()
{
    std::string line;
    read_line(&line);
}

bool smd_internal::owns_console() { return false; }

std::string smd_internal::local_date(int64_t seconds)
{
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local;
    char text[32];
    if (!::localtime_r(&time, &local) || std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0)
        return "?";
    return text;
}

namespace {

// Blanks the progress line with write(), which a handler may call.
void clear_screen_line()
{
    int width = smd_internal::screen_line_width();
    char blank[160];
    if (width <= 0 || width + 2 > static_cast<int>(sizeof blank))
        return;
    blank[0] = '\r';
    for (int i = 1; i <= width; ++i)
        blank[i] = ' ';
    blank[width + 1] = '\r';
    (void)!::write(STDERR_FILENO, blank, static_cast<size_t>(width) + 2);
}

// A handler, not a thread that waits for the signals: a process that
// mirrors one small model would spend longer starting and stopping that
// thread than mirroring. The library keeps its list of temporary files fit
// for a handler.
void on_interrupt(int signal_number)
{
    remove_temporary_files();
    clear_screen_line();
    // Dies of the signal itself: its default action.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

}  // namespace

int main(int argc, char** argv)
{
    // An interrupt ignored by the caller (nohup, a background job) stays
    // ignored. While the handler runs, the others wait.
    const int interrupts[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal_number : interrupts)
        sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : interrupts) {
        struct sigaction before;
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal_number, &action, nullptr);
    }
    return smd_internal::program_main(argc, argv);
}
