// The framed summary of the shell's keys and the about box.
#include "shell/help.h"

#include "platform/console.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace {

// Shows two boxes, a summary of the keys and an about box, each closed through a row of buttons.
// Help prints into a text window inside its frame, then waits; its second button opens AboutBox on
// top and comes back to the same buttons, and any other answer closes the window. Keys typed ahead
// are dropped when the about box closes, while Help hands a waiting key to its caller.
const char* const KeySummary =
    "F1 Help\r\n"
    "F2 Add Files To Archive (UpDate Archive)\r\n"
    "F3 Test Files From Archive\r\n"
    "F4 Extract Files From Archive To ...\r\n"
    "F7 Set Volume Size( 50K, 100K, 200K, ...)\r\n"
    "F8 Delete Files From Archive\r\n"
    "F9 Menu\r\n"
    "F10  Quit\r\n"
    "\r\n"
    "ALT-C Set Commentary File        Space,INS   Select file\r\n"
    "ALT-D Select Drive               '+'         Select group\r\n"
    "ALT-L Set Log File               '*'         Invert selection\r\n"
    "ALT-M Select Method              Enter       Enter to archive\r\n"
    "ALT-P Set Password               PgUp, PgDn  Scroll One Page\r\n"
    "ALT-V Set Volume Size            Home, End   Go Up, Dn\r\n";

const char* const ProductTitle = "PEL File Archiver";
const char* const Producer = "the PEL developers";

}  // namespace

void AboutBox() {
  OpenWindow(1, 3, 78, 20, 0x7F, 0x7A, "About", 12, 0);
  PutCentred(1, 78, 5, 0x78, "PEL Ver 1.02");
  PutCentred(1, 78, 8, 0x70, "A file archiver for the text screen");
  PutCentred(1, 78, 10, 0x70, "LZ77 and Huffman coding over a 32 KB window");
  PutCentred(1, 78, 11, 0x70, "passwords, comments, locking and volumes");
  int key = 0, click = 0, selected = 0;
  ButtonRow(33, 0, 0, 0, 17, "Ok", nullptr, nullptr, nullptr, 12, &key, &click, &selected, 0x78, 1,
            20, 0);
  CloseWindow(1, 3, 78, 20, 12);
  while (KeyAvailable()) ReadKey();
  ForgetFocusedButton();
}

int Help() {
  OpenWindow(2, 1, 77, 23, 139, 142, "Help", 11, 0);
  ConWindow(6, 3, 77, 23);
  ConPrintf("\r\n%s %s, %s\r\n\r\n", ProductTitle, "Ver 1.02", Producer);
  ConTextAttr(143);
  ConPrintf("%s ", KeySummary);
  for (;;) {
    int key = 0, click = 0, selected = 0;
    // The button colour is shared state: it is set for this row only and becomes 120 before
    // AboutBox can draw its own button.
    Layout.ButtonColour = 135;
    ButtonRow(5, 60, 0, 0, 21, "Ok", "About", nullptr, nullptr, 15, &key, &click, &selected, 135, 2,
              23, 0);
    Layout.ButtonColour = 120;
    if (selected == 1 && (key == 13 || click == 13)) {
      AboutBox();
      continue;
    }
    break;
  }
  CloseWindow(2, 1, 77, 23, 11);
  // Text output is confined to the box since the ConWindow above; without this call later text
  // would stay inside it.
  ConWindow(1, 1, 80, 25);
  if (KeyAvailable()) return ReadKey();
  return 0;
}
