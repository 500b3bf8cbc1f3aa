#pragma once
// An opened shared library and one resolved symbol of it. Backend libraries
// stay loaded for the life of the process: the handle never closes a library
// it opened successfully.

#include "rdbms/platform/Export.h"
#include "rdbms/core/Reference.h"

#include <string>

namespace rdbms {

class DORVAN_API LibraryHandleImp : public Reference {
public:
  LibraryHandleImp(const std::string& libraryName, const std::string& functionName);

  std::string libraryName;
  void* handle;
  std::string functionName;
  void* function;
};

class DORVAN_API LibraryHandle {
public:
  // Opens the library (lazy binding, local scope) and resolves the function;
  // fails with "Cannot load library: <name>" or "Cannot find function ...".
  LibraryHandle(const std::string& libraryName, const std::string& functionName);

  void* getLibFactoryFunction() const { return imp_->function; }
  const std::string& libraryName() const { return imp_->libraryName; }

private:
  CountedRef<LibraryHandleImp> imp_;
};

} // namespace rdbms
