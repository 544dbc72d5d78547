// zelmbuild-dialog: the conversion dialog as a program of its own. zelmbuild started without
// arguments hands over to it, so that a conversion from the terminal never loads the toolkit (its
// libraries alone would take more memory than the map of a small region).
#include "app/run_dialog.hpp"

int main(int argc, char** argv) { return zelm::app::runDialog(argc, argv); }
