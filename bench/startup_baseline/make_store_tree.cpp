// The least a program can do at start-up on a ready store: make the store
// tree (C:\Store and its nine maintenance directories under VEXILO_ROOT),
// passing over the ones that exist. The start-up benchmark runs it next to an
// unattended importer run with nothing waiting, as the floor to compare with.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

int main() {
  const char* configured = std::getenv("VEXILO_ROOT");
  const std::string root =
      configured != nullptr && *configured != '\0' ? configured : "/var/lib/vexilo";
  int status = 0;
  const auto make = [&status](const std::string& dir) {
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) status = 1;
  };
  make(root + "/C");
  const std::string store = root + "/C/Store";
  make(store);
  for (const char* sub : {"ALLmnt", "PLUmnt", "BINmnt", "Inbound", "GIVmnt", "FDSmnt", "EXEmnt",
                          "EXPmnt", "PLMmnt"}) {
    make(store + "/" + sub);
  }
  return status;
}
