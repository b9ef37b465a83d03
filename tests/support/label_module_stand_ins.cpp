// Stand-ins for the labels' module, each a way a module can be wrong, built as their own shared
// libraries: a module of another table's version (LABEL_MODULE_OTHER_VERSION), one that needs a
// library the loader cannot find (LABEL_MODULE_NEEDING), and that library, which has no entry.
#include "documents/label_module.h"

#if defined(LABEL_MODULE_OTHER_VERSION)
extern "C" __attribute__((visibility("default"))) const label_module_calls* labequip_label_module()
{
    static const label_module_calls calls = {label_module_version + 1, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &calls;
}
#elif defined(LABEL_MODULE_NEEDING)
extern "C" int stand_in_library_call();

extern "C" __attribute__((visibility("default"))) const label_module_calls* labequip_label_module()
{
    static const label_module_calls calls = {stand_in_library_call(), nullptr, nullptr, nullptr, nullptr, nullptr};
    return &calls;
}
#else
extern "C" __attribute__((visibility("default"))) int stand_in_library_call()
{
    return label_module_version;
}
#endif
