#include "app/AppMain.h"

#include <cstdio>

int AppMain(int, char**)
{
    std::fputs("Korvana: the application shell is not built yet\r\n", stdout);
    return 0;
}
