// Builds against the installed library the way an application would.
#include <rdbms/rdbms.h>

#include <iostream>

int main(int argc, char** argv) {
  rdbms::Config config(static_cast<unsigned int>(argc), argv);
  try {
    rdbms::ASDatabase db(config);
  } catch (const std::logic_error& e) {
    std::cout << e.what() << "\n";
    return 0;
  }
  return 1;
}
