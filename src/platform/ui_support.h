// Text reports of the dialogs for the back-ends that show no screen: the plain
// back-end writes them to standard error, the headless one keeps them for the
// tests to read.
#pragma once

void PlatformReport(const char* text);
// Headless: everything reported since the last clear.
const char* HeadlessReport();
void HeadlessClearReport();
