// velspire: the production. Takes no arguments; reads data/ below the working directory.
#include "system/mainprog.h"

int main() { return main_run(); }
