// The host program: owns the process, loads the application library from the "data"
// directory beside the executable and hands it the command-line arguments unchanged.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

using AppMain = int (*)(int, char**);

std::string executableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return ".";
    std::string full(path, static_cast<size_t>(length));
    const auto slash = full.rfind('/');
    return slash == std::string::npos ? "." : full.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    const std::string library = executableDirectory() + "/data/libcorvana_app.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "corvana: cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    auto appMain = reinterpret_cast<AppMain>(dlsym(handle, "corvana_app_main"));
    if (!appMain) {
        std::fprintf(stderr, "corvana: %s has no entry point: %s\n", library.c_str(), dlerror());
        return 1;
    }
    // On Linux the arguments already are UTF-8; they pass through in order.
    const int result = appMain(argc, argv);
    return result == 0 ? 0 : 1;
}
