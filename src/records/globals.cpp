// The program-wide records.
#include "records/globals.h"

Settings Setup = {0, 0, 0, 3, 0, 0, {}, {}, 0};
ProgramFlags Prog = {};
OperationState Op = {};
