#include "shell/menu.h"

int main()
{
    return run_program();
}
