#include "rdbms/db/LibraryHandle.h"

#include "rdbms/core/Log.h"

#include <dlfcn.h>

namespace rdbms {

namespace {

// The folder of the library this code is part of, with its trailing '/'; empty
// when the loader cannot tell.
std::string coreDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&coreDirectory), &info) == 0 || !info.dli_fname)
    return std::string();
  const std::string path = info.dli_fname;
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

LibraryHandleImp::LibraryHandleImp(const std::string& library, const std::string& fn)
    : libraryName(library), handle(nullptr), functionName(fn), function(nullptr) {
  handle = ::dlopen(libraryName.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    const std::string reason = why ? why : "unknown reason";
    // A bare name is found beside the core through the core's RUNPATH. Where
    // dlopen is intercepted (sanitizer runtimes), the loader takes the
    // interceptor for the caller and does not search there: look there too.
    const std::string directory = coreDirectory();
    if (libraryName.find('/') == std::string::npos && !directory.empty())
      handle = ::dlopen((directory + libraryName).c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
      RDBMS_LOG(Platform::Logger::Error) << "dlopen: " << reason;
      processError(RDBMS_GENERAL_ERROR, "Cannot load library: " + libraryName);
    }
  }
  ::dlerror();
  function = ::dlsym(handle, functionName.c_str());
  if (!function) {
    ::dlclose(handle);
    handle = nullptr;
    processError(RDBMS_GENERAL_ERROR, "Cannot find function \"" + functionName + "\" in the library: " + libraryName);
  }
}

LibraryHandle::LibraryHandle(const std::string& libraryName, const std::string& functionName)
    : imp_(new LibraryHandleImp(libraryName, functionName)) {}

} // namespace rdbms
