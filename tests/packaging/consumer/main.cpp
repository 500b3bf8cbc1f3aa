// Builds against the installed library the way an application would. Without
// arguments it reports the missing backend; with DriverLibrary=libkelmor.so it
// loads the installed backend by that bare name and names its product.
#include <rdbms/rdbms.h>

#include <iostream>

int main(int argc, char** argv) {
  rdbms::Config config(static_cast<unsigned int>(argc), argv);
  try {
    rdbms::ASDatabase db(config);
    std::cout << "loaded " << db.DBMSName() << "\n";
  } catch (const std::logic_error& e) {
    std::cout << e.what() << "\n";
  }
  return 0;
}
