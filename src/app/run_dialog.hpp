#pragma once
// zelmbuild without arguments: the conversion dialog.

namespace zelm::app {

// Runs the main dialog until it ends and returns the program's exit status (always 0: failures are
// shown in the dialog's error boxes).
int runDialog(int argc, char** argv);

}  // namespace zelm::app
