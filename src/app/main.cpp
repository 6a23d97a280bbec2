// Entry of the archiver: start-up, mode choice and shutdown.
#include "app/startup.h"

int main(int argc, char** argv) { PelMain(argc, argv); }
