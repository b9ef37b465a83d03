/*
 * Hands the arguments, as program_arguments returns them, to run_command_line, whose result
 * becomes the exit status.
 */
#include "app/command_line.h"

#include "system/platform.h"

int main(int argc, char** argv)
{
    return run_command_line(program_arguments(argc, argv));
}
