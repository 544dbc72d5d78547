#pragma once
// zelmbuild without arguments: the conversion dialog.

namespace zelm::app {

// Runs the main dialog until it ends and returns the program's exit status: 0 (failures of a
// conversion are shown in the dialog's error boxes), or 2 with a message on stderr when there is no
// display to show the dialog on.
int runDialog(int argc, char** argv);

}  // namespace zelm::app
