// What the systems' sides of the console share.
#include "cli/console.h"

bool smd_internal::read_stream_line(std::string* line)
{
    line->clear();
    int c;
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
