// peak_rss COMMAND [ARG ...]: runs the command and prints its peak resident
// memory in KiB; exits 1 when the command fails. Small itself, so that what
// the child inherits before it starts is small too. Where there is no fork
// and wait4 it measures nothing and exits 2.
#include <cstdio>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
#else
int main()
{
    std::fprintf(stderr, "peak_rss: not measured on this system\n");
    return 2;
}
#endif
