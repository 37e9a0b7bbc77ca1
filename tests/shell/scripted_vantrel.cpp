// The program as users start it, with its dialogs answered by a script, so that tests can run it
// as a real process: every dialog's text goes to standard output, each question is answered Yes.
#include "PrintingDialogs.h"
#include "platform/ui/Dialogs.h"
#include "shell/Application.h"

#include <cstdio>

namespace {}  // namespace

int main(int argc, char **argv) {
    PrintingDialogs dialogs;
    Dialogs::setProvider(&dialogs);
    return Vantrel(argc, argv);
}
