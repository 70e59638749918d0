/*
 * Process entry point, which only passes its arguments on to RunProcessAndExit.
 */
#include "app/main/main.h"

int main(int argc, char** argv) { RunProcessAndExit(argc, argv); }
