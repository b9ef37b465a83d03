#include "app/menu.h"

#include "system/platform.h"

int main()
{
    return run_program(default_data_file_path());
}
