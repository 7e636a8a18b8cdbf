// The command line on POSIX systems: the arguments and messages are bytes,
// passed as they are. An interrupt (SIGINT, SIGTERM, SIGHUP) removes the
// temporary files of the outputs being written, then ends the process by
// that signal, so that a shell or a loop around the tool sees it.
#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include "cli/console.h"
#include "smd_reflect.h"

void smd_internal::write_message(FILE* stream, const char* format, va_list arguments)
{
    std::vfprintf(stream, format, arguments);
}

bool smd_internal::is_terminal(FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

namespace {

// The interrupts taken: those the caller did not ignore.
sigset_t taken;

// The one thread that takes the interrupts.
void* take_interrupts(void*)
{
    int signal_number = 0;
    while (sigwait(&taken, &signal_number) != 0) {
    }
    remove_temporary_files();
    // Dies of the signal itself: its default action, on this thread.
    std::signal(signal_number, SIG_DFL);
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
    // Blocked before any thread starts, so that every thread inherits it and
    // only the thread below takes them. An interrupt ignored by the caller
    // (nohup, a background job) stays ignored.
    sigemptyset(&taken);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action;
        if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            sigaddset(&taken, signal_number);
    }
    bool any = sigismember(&taken, SIGINT) || sigismember(&taken, SIGTERM) || sigismember(&taken, SIGHUP);
    pthread_t taker;
    if (any && pthread_sigmask(SIG_BLOCK, &taken, nullptr) == 0 &&
        pthread_create(&taker, nullptr, take_interrupts, nullptr) == 0)
        pthread_detach(taker);
    else
        pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    return smd_internal::tool_main(argc, argv);
}
