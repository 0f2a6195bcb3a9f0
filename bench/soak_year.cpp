// A year at a store: tools/soak for 365 days of 50 files with the program's
// own importer, the ratios of day 365 to day 1 held to their limit
// (--report). Options as vexilo-soak's (--days, --seed, ...).
#include "soak_main.h"

int main(int argc, char** argv) {
  vexilo::soak::SoakOptions year;
  year.days = 365;
  year.filesPerDay = 50;
  year.runsPerDay = 3;
  year.measureRuns = 5;
  year.report = true;
  return vexilo::soak::SoakMain(argc, argv, year, true);
}
