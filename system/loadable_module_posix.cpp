// Modules through the dynamic loader (dlopen).
#include "system/loadable_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool running_program_path(std::string& path, std::string& reason)
{
    char pointed[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", pointed, sizeof pointed);
    if (length < 0 || static_cast<std::size_t>(length) == sizeof pointed) {
        reason = length < 0 ? std::strerror(errno) : std::strerror(ENAMETOOLONG);
        return false;
    }
    path.assign(pointed, static_cast<std::size_t>(length));
    return true;
}

namespace {

// The dynamic loader's reason for the last failed call about the file at path, without the
// path it begins with when it does: the caller names the file already.
std::string loader_reason(const std::string& path)
{
    const char* said = dlerror();
    std::string reason = said != nullptr ? said : "dlerror: no reason given";
    std::string named = path + ": ";
    return reason.compare(0, named.size(), named) == 0 ? reason.substr(named.size()) : reason;
}

}  // namespace

void* module_function(const std::string& path, const char* name, std::string& reason)
{
    // RTLD_NOW: a library the module needs that is missing fails here, not at a later call.
    // RTLD_LOCAL: its names stay its own. Never closed: what it made lives until the run ends
    // (and a leak checker must still see its libraries' names then).
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        reason = loader_reason(path);
        return nullptr;
    }
    dlerror();
    void* function = dlsym(module, name);
    if (function == nullptr)
        reason = loader_reason(path);
    return function;
}
