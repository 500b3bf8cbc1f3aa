/*
 * Checks how ASDatabase loads the backend library named by DriverLibrary, reads its flags from the
 * configuration, and reports each way loading can fail. Two helpers probe the dynamic loader:
 * isLoaded asks whether a library is mapped without loading it, and liveTestDatabases calls a
 * counter exported by the test backend to learn how many database objects exist. failureOf turns a
 * construction into the text of the error it raised.
 */
#include "rdbms/rdbms.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using rdbms::ASDatabase;
using rdbms::Config;

namespace {

bool isLoaded(const char* path) {
  // RTLD_NOLOAD yields a handle only for a library already loaded; the handle is closed at once so
  // the probe leaves the library's load count as it was.
  void* h = ::dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (!h)
    return false;
  ::dlclose(h);
  return true;
}

int liveTestDatabases() {
  void* h = ::dlopen(TEST_BACKEND_PATH, RTLD_LAZY | RTLD_NOLOAD);
  if (!h)
    return -1;
  // Gives -1 when the backend is not loaded or exports no counter, so comparisons with 0, 1 or 2
  // fail rather than pass by accident.
  auto fn = reinterpret_cast<int (*)()>(::dlsym(h, "TestBackendLiveDatabases"));
  int n = fn ? fn() : -1;
  ::dlclose(h);
  return n;
}

std::string failureOf(const Config& config) {
  return dorvan_test::errorOf([&] { ASDatabase db(config); });
}

Config configWith(std::map<std::string, std::string> params) { return Config(params, Config::Meta()); }

TEST(ASDatabase, LoadsTheBackendAndReadsItsFlags) {
  // " ON " with spaces and "on" in lower case both count as on, while "yes" for
  // VarcharEncryptionAllowed does not.
  ASDatabase db(configWith({{"DriverLibrary", TEST_BACKEND_PATH},
                            {"AutoCommit", " ON "},
                            {"ForcePrepareOnExec", "on"},
                            {"VarcharEncryptionAllowed", "yes"}}));
  EXPECT_EQ(db.DBMSName(), "TestDBMS");
  EXPECT_TRUE(db.autoCommit());
  EXPECT_TRUE(db.forcePrepareOnExec());
  EXPECT_FALSE(db.varcharEncryptionAllowed());
  EXPECT_EQ(db.getParameters().at("DriverLibrary"), TEST_BACKEND_PATH);
  EXPECT_EQ(db.encrypter(), nullptr);
}

TEST(ASDatabase, ReportsEachLoadingFailureWithItsMessage) {
  const std::string missing = "/nonexistent/dir/libnothing.so";
  struct Case {
    Config config;
    std::string message;
  } cases[] = {
      {configWith({}), "You should specify \"DriverLibrary\" parameter."},
      {configWith({{"DriverLibrary", missing}}), "Cannot load library: " + missing},
      {configWith({{"DriverLibrary", TEST_EMPTY_LIBRARY_PATH}}),
       std::string("Cannot find function \"LibFactoryFunction\" in the library: ") + TEST_EMPTY_LIBRARY_PATH},
      {configWith({{"DriverLibrary", TEST_BACKEND_PATH}, {"TestBackendMode", "null"}}),
       std::string("The function \"LibFactoryFunction\" returned no database in the library: ") + TEST_BACKEND_PATH},
      {configWith({{"DriverLibrary", TEST_BACKEND_PATH}, {"TestBackendMode", "throw"}}),
       "[TestBackend]: refused by configuration"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failureOf(c.config), c.message);
  // Whatever failed, no database was left behind.
  EXPECT_EQ(liveTestDatabases(), 0);
}

TEST(ASDatabase, ClosesALibraryWithoutFactoryAgain) {
  // "no error" is what errorOf gives when nothing was thrown, so this only requires that
  // construction failed.
  EXPECT_NE(failureOf(configWith({{"DriverLibrary", TEST_EMPTY_LIBRARY_PATH}})), "no error");
  // The library was opened to look for the factory; after the failure it must be unmapped again.
  EXPECT_FALSE(isLoaded(TEST_EMPTY_LIBRARY_PATH));
}

TEST(ASDatabase, KeepsTheBackendLoadedAfterTheDatabaseIsGone) {
  {
    ASDatabase db(configWith({{"DriverLibrary", TEST_BACKEND_PATH}}));
    EXPECT_EQ(liveTestDatabases(), 1);
  }
  EXPECT_EQ(liveTestDatabases(), 0);
  // Unlike the library without a factory, the backend stays mapped after its last database is
  // gone.
  EXPECT_TRUE(isLoaded(TEST_BACKEND_PATH));
}

TEST(ASDatabase, DatabasesFromOneConfigurationShareOnlyTheLibrary) {
  const Config config = configWith({{"DriverLibrary", TEST_BACKEND_PATH}});
  ASDatabase a(config), b(config);
  EXPECT_NE(&a.imp(), &b.imp());
  EXPECT_EQ(liveTestDatabases(), 2);
  // Copying shares the implementation and raises its count, whereas two constructions from one
  // Config made two.
  ASDatabase c = a;
  EXPECT_EQ(&c.imp(), &a.imp());
  EXPECT_EQ(a.imp().referenceCount(), 2);
}

TEST(ASDatabase, BuildsFromAParameterMap) {
  ASDatabase db(std::map<std::string, std::string>{{"DriverLibrary", TEST_BACKEND_PATH}});
  // Built from a bare parameter map, the configuration has no meta entries and auto-commit
  // defaults to off.
  EXPECT_TRUE(db.config().meta.empty());
  EXPECT_FALSE(db.autoCommit());
}

TEST(ASDatabase, LogsWhyTheLoaderRefusedALibrary) {
  // Captures error-level log lines while it lives; the first must name the path the loader
  // refused.
  dorvan_test::LogCapture log(Platform::Logger::Error);
  failureOf(configWith({{"DriverLibrary", "/nonexistent/libx.so"}}));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines().front().text.find("/nonexistent/libx.so"), std::string::npos);
}

} // namespace
