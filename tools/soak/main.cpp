// vexilo-soak: weeks of a store's maintenance files, with crashes, stops, a
// deleted lock, a compaction and a host that drops out, checked after every
// run (see soak.h). scripts/test runs it for a few weeks; bench_soak runs
// the year.
#include "soak_main.h"

int main(int argc, char** argv) {
  return vexilo::soak::SoakMain(argc, argv, vexilo::soak::SoakOptions{}, false);
}
