/*
 * Hands the command line to the shared runner and returns its status.
 */
#include "support/ratio_report.h"

int main(int argc, char** argv) { return ymbench::runBenchmarksAndReport(argc, argv); }
