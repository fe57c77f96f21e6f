/*
 * Passes the command line to startup::run, whose result becomes the exit code.
 */
#include "startup/run.h"

int main(int argc, char** argv) { return startup::run(argc, argv); }
