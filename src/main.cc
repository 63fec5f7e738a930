/*
 * Hands over to tolvane_lib::run, whose result becomes the exit status.
 */
#include "shell/run.h"

int main() { return tolvane_lib::run(); }
