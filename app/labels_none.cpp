// labequip labels in a build without the libraries labels are drawn with (the Windows build):
// the command line refuses the command before it could be run.
#include "app/labels_command.h"

bool labels_in_build()
{
    return false;
}

int run_labels(const register_choice&, const labels_command_options&)
{
    return 2;
}
