#include "rdbms/db/LibraryHandle.h"

#include "rdbms/core/Log.h"

#include <dlfcn.h>

namespace rdbms {

LibraryHandleImp::LibraryHandleImp(const std::string& library, const std::string& fn)
    : libraryName(library), handle(nullptr), functionName(fn), function(nullptr) {
  handle = ::dlopen(libraryName.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    RDBMS_LOG(Platform::Logger::Error) << "dlopen: " << (why ? why : "unknown reason");
    processError(RDBMS_GENERAL_ERROR, "Cannot load library: " + libraryName);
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
