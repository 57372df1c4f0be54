#include "app/run.h"

int main() { zov_desktop::main(); }
