// The module's one exported function: its table of calls. Everything else of the module is
// hidden (built with hidden visibility), so loading it adds no name to the program's.
#include "documents/label_module.h"

namespace {

const label_module_calls calls = {
    label_module_version, check_fonts, begin_labels, draw_label, end_labels, release_label_libraries,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const label_module_calls* labequip_label_module()
{
    return &calls;
}
