// The setup dialogs. Not written yet: each returns without changing anything.
#include "shell/setup.h"

void ChooseMethod() {}
void ChooseVolume() {}
void SetCommentFile() {}
void SetPassword() {}
void SetExceptionList() {}
void ChooseDisk() {}
void LookForFile() {}
