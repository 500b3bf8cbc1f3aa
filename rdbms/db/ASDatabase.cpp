#include "rdbms/db/ASDatabase.h"

#include "rdbms/core/Error.h"
#include "rdbms/db/LibraryHandle.h"

namespace rdbms {

const std::string defaultLibFactoryFunctionName = "LibFactoryFunction";

ASDatabaseImp::ASDatabaseImp(const Config& config, const Encrypter_t* encrypter)
    : config(config), varcharEncryptionAllowed(false), encrypter(encrypter), autoCommit(false),
      forcePrepareOnExec(false) {
  autoCommit = this->config.get("AutoCommit", false);
  forcePrepareOnExec = this->config.get("ForcePrepareOnExec", false);
  varcharEncryptionAllowed = this->config.get("VarcharEncryptionAllowed", false);
}

ASDatabaseImp::~ASDatabaseImp() = default;

ASDatabaseImp* ASDatabase::load(const Config& config, const Encrypter_t* encrypter) {
  const auto library = config.get("DriverLibrary");
  if (!library)
    processError(RDBMS_GENERAL_ERROR, "You should specify \"DriverLibrary\" parameter.");
  LibFactoryFunction_t factory = nullptr;
  {
    LibraryHandle handle(*library, defaultLibFactoryFunctionName);
    factory = reinterpret_cast<LibFactoryFunction_t>(handle.getLibFactoryFunction());
  }
  ASDatabaseImp* imp = factory(config, encrypter);
  if (!imp)
    processError(RDBMS_GENERAL_ERROR, "The function \"" + defaultLibFactoryFunctionName +
                                          "\" returned no database in the library: " + *library);
  return imp;
}

ASDatabase::ASDatabase(const Config& config, const Encrypter_t* encrypter) : imp_(load(config, encrypter)) {}

ASDatabase::ASDatabase(const std::map<std::string, std::string>& params, const Encrypter_t* encrypter)
    : ASDatabase(Config(params, Config::Meta()), encrypter) {}

} // namespace rdbms
