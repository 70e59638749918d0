/*
 * Hands control to RunProcessAndExit, which ends the process and never returns.
 */
#include "main/main.h"

int main(int argc, char** argv) { RunProcessAndExit(argc, argv); }
