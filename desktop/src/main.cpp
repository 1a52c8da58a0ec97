/*
 * Enters run(), which never returns, so main produces no exit code.
 */
#include "lib/run.h"

int main() { quorl::run(); }
